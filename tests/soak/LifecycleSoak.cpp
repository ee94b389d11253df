// The lifecycle soak's program writer. A small model of the program (which slot holds which
// object of which kind, which closure each listener slot holds, which listeners each object has)
// steers the random choices towards work that can succeed and tells the listener counts the
// program checks. Every operation runs inside its own try block: an operation the player refuses
// (a child added to itself, a loader given a child) throws, is caught, and the program goes on.
#include "soak/LifecycleSoak.h"

#include <array>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace {

// What the model takes a slot to hold. Create draws a kind as 1 + Below(kKindCount - 1), that is 1
// to 7, so kNone must stay first and kKindCount last.
enum Kind : uint8_t { kNone, kSprite, kShape, kClip, kText, kBitmap, kLoader, kButton, kKindCount };

// Indexed by Kind, so the order must follow the enum; the names go into the listing text.
const char* const kKindNames[] = {"none", "Sprite", "Shape", "MovieClip", "TextField", "Bitmap", "Loader",
                                  "SimpleButton"};

// The index into this table is what a Registration stores as its type. Dispatch sends "soak" and
// the kNestedDispatch closures send "nested"; the other types are the player's own events, sent as
// objects enter and leave parents and as frames pass.
const char* const kEventTypes[] = {"added",   "removed", "addedToStage", "removedFromStage",
                                   "enterFrame", "soak",  "nested",       "exitFrame"};
constexpr uint32_t kEventTypeCount = sizeof(kEventTypes) / sizeof(kEventTypes[0]);

// What a listener closure does when called, besides being a closure that holds its object.
enum ListenerMode : uint8_t {
    kCount,          // self.hits++
    kTouch,          // t.x += 1
    kStop,           // e.stopPropagation()
    kStopNow,        // e.stopImmediatePropagation()
    kRemoveTarget,   // t.parent.removeChild(t)
    kAddTarget,      // self.addChild(t)
    kDropBag,        // self.bag = null
    kCheck,          // self.check()
    kNestedDispatch, // t.dispatchEvent(new Event("nested", true))
    kKeyDictionary,  // self.dict[t] = self
    kModeCount
};

// The document has variables L0 to L3 for listeners. Storing a new closure in one does not
// unregister the closure it replaces, which can then no longer be named for removal.
constexpr uint32_t kListenerSlots = 4;
constexpr uint32_t kTimerSlots = 3;
// Operands that name the program's root (the document object) or the stage instead of a slot.
constexpr int32_t kRoot = -1;
// These operands are negative so that they cannot collide with a slot index, and code that indexes
// by slot has to test for them first. kNoSlot is negative too, which is why Listen and Dispatch
// compare with it exactly instead of testing for a value below zero.
constexpr int32_t kStage = -2;
// No slot holds what was asked for.
constexpr int32_t kNoSlot = -100;

// mt19937_64 is fully specified, so a seed writes the same program everywhere; the draws below
// use plain remainders for the same reason (the standard distributions are not specified).
class Dice {
public:
    explicit Dice(uint64_t seed) : engine_(seed) {}
    // Zero choices answers 0 without touching the engine; otherwise one call takes exactly one
    // number from it.
    uint32_t Below(uint32_t n) { return n ? uint32_t(engine_() % n) : 0; }
    // True for the draws 0 to percent - 1: with 25, the values 0 to 24 out of 0 to 99.
    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    std::mt19937_64 engine_;
};

// Writes one program. While an op writer emits bytecode it also updates the model, so the model at
// any point of the writing describes the state the running program should have reached at that op.
// This holds because frames are written in the order they run and each runs once. Write moves the
// listing out and finishes the builder, so a Writer serves for a single call.
class Writer {
public:
    Writer(uint64_t seed, const SoakOptions& options) : dice_(seed), options_(options) {}
    SoakProgram Write();

private:
    struct Names;
    // One listener registration: type, closure id, capture, weak.
    using Registration = std::tuple<uint32_t, int32_t, bool, bool>;

    void DefineNames();
    void WriteHelpers();
    void WriteListenerMakers();
    void WriteFrame(uint32_t frame, AbcMethod& method);
    void WriteOp(AbcCode& c, uint32_t frame, uint32_t op);

    // Operand choices.
    int32_t AnySlot() { return int32_t(dice_.Below(options_.slots)); }
    // Answers a random slot whose modelled kind passes the test, or kNoSlot when there is none.
    int32_t FilledSlot(bool (*accept)(Kind));
    int32_t Container();
    void PushTarget(AbcCode& c, int32_t target);
    // Local 0 is the document object in the methods that use this, so a slot is read as this.s<n>.
    // An empty slot pushes null or undefined, and using that as a receiver throws inside the op's
    // try block.
    void PushSlot(AbcCode& c, int32_t slot) { c.GetLocal0().GetProperty(slotNames_[size_t(slot)]); }
    // Turns an operand into an object id: 0 for the root, 1 for the stage, otherwise the id of
    // what the slot holds now, or -1 when it is empty.
    int32_t ObjectOf(int32_t target) const {
        return target == kRoot ? 0 : target == kStage ? 1 : slotObjects_[size_t(target)];
    }
    std::string TargetText(int32_t target) const {
        return target == kRoot ? "root" : target == kStage ? "stage" : "s" + std::to_string(target);
    }
    void Violation(AbcCode& c, const std::string& what);

    // Op writers: each answers its listing text.
    std::string Create(AbcCode& c);
    std::string AddChild(AbcCode& c);
    std::string RemoveFromParent(AbcCode& c);
    std::string ReorderChildren(AbcCode& c);
    std::string Mask(AbcCode& c);
    std::string Looks(AbcCode& c);
    std::string MakeListener(AbcCode& c);
    std::string Listen(AbcCode& c, bool add);
    std::string Dispatch(AbcCode& c);
    std::string TimerWork(AbcCode& c);
    std::string DictionaryWork(AbcCode& c);
    std::string Drop(AbcCode& c);
    std::string Bag(AbcCode& c);
    std::string Collect(AbcCode& c);
    std::string Check(AbcCode& c);
    std::string KindWork(AbcCode& c);
    std::string Read(AbcCode& c);

    // The single source of choices. Adding, dropping or reordering a draw anywhere in the op
    // writers shifts the draws after it and so changes the program a seed stands for.
    Dice dice_;
    SoakOptions options_;
    AbcBuilder b_;
    // element_ is a multiname whose name part is taken from the operand stack at run time; it
    // serves for dict[key] accesses.
    uint32_t pub_ = 0, element_ = 0;
    // Caches the indexes of names in the unnamed package, so that asking N for the same name again
    // gives the same index.
    std::map<std::string, uint32_t> names_;
    uint32_t N(const std::string& name) {
        auto it = names_.find(name);
        if (it != names_.end())
            return it->second;
        const uint32_t index = b_.QName("", name);
        names_[name] = index;
        return index;
    }
    // Gives a name index to use with FindPropStrict, ConstructProp, GetLex or IsType; it does not
    // define a class.
    uint32_t Class(const char* package, const char* name) { return b_.QName(package, name); }

    // Name indexes by slot number, filled once by DefineNames.
    std::vector<uint32_t> slotNames_, listenerNames_, timerNames_;
    std::vector<uint32_t> makers_; // mkL<mode> method names
    uint32_t check_ = 0, chk_ = 0, violation_ = 0, where_ = 0;

    // The model.
    std::vector<Kind> slotKinds_;
    std::vector<int32_t> slotObjects_; // object ids; -1 when empty (0 root, 1 stage)
    // The id of the closure in each listener slot, or -1 while the slot has not been set.
    std::vector<int32_t> listenerClosures_;
    // Object ids start at 2 because 0 and 1 stand for the root and the stage. Ids are not reused,
    // so an object made later cannot inherit the listeners of an earlier one.
    int32_t nextObject_ = 2, nextClosure_ = 0;
    // Keyed by object id and not by slot: when a slot gets a new object, the lookup finds no
    // registrations, although the old object may live on elsewhere with its own.
    std::map<int32_t, std::set<Registration>> registrations_;
    std::vector<std::string> listing_;
    // One op's try block: the code between from and to is guarded, and target is where the player
    // continues after a throw.
    struct Handler {
        AbcLabel from, to, target;
    };
    // Handlers of the frame method being written. The labels belong to that method's code, so
    // WriteFrame clears the list before it starts another.
    std::vector<Handler> frameExceptions_;
    // Runs parallel to makers_: entry n holds the method index for the name in makers_[n].
    std::vector<uint32_t> makerMethods_;
    std::vector<std::pair<uint32_t, uint32_t>> helperMethods_; // name, method
};

bool AnyKind(Kind k) {
    return k != kNone;
}
// The kinds that accept children. A Loader refuses them, so it is left out here and becomes a
// parent just through the random fallback in Container.
bool IsContainerKind(Kind k) {
    return k == kSprite || k == kClip;
}
// The kinds whose objects have a graphics property to draw on.
bool IsDrawable(Kind k) {
    return k == kSprite || k == kShape || k == kClip;
}

// Collects the accepted slots first and draws among them, so they are equally likely. With kinds
// {Shape, none, Sprite} and AnyKind, found is {0, 2} and one draw picks between them. When nothing
// matches it answers kNoSlot without a draw.
int32_t Writer::FilledSlot(bool (*accept)(Kind)) {
    std::vector<int32_t> found;
    for (uint32_t i = 0; i < options_.slots; ++i)
        if (accept(slotKinds_[i]))
            found.push_back(int32_t(i));
    if (found.empty())
        return kNoSlot;
    return found[dice_.Below(uint32_t(found.size()))];
}

// Rolls 0 to 11 give the root and 12 to 14 the stage. Rolls 15 to 96 give a Sprite or MovieClip
// slot if there is one. Rolls 97 to 99, or a pool with no container, give any slot, which may be
// empty or hold something that cannot have children; the op is then refused.
int32_t Writer::Container() {
    // Mostly a container slot (deep chains need them), sometimes the root or the stage.
    const uint32_t roll = dice_.Below(100);
    if (roll < 12)
        return kRoot;
    if (roll < 15)
        return kStage;
    // Runs before the roll is tested against 97, so its draw is taken even when its answer is then
    // dropped.
    const int32_t slot = FilledSlot(IsContainerKind);
    if (slot >= 0 && roll < 97)
        return slot;
    return AnySlot();
}

// Leaves exactly one value on the stack: the document object, its stage property, or the slot's
// value.
void Writer::PushTarget(AbcCode& c, int32_t target) {
    if (target == kRoot)
        c.GetLocal0();
    else if (target == kStage)
        c.GetLocal0().GetProperty(N("stage"));
    else
        PushSlot(c, target);
}

// Emits a call of the document's violation method with a fixed text. It leaves the stack as it
// found it and does not end the running method, so the checks that follow still run.
void Writer::Violation(AbcCode& c, const std::string& what) {
    c.GetLocal0().PushString(what).CallPropVoid(violation_, 1);
}

// Fills a random slot, often one already in use. The previous object loses this reference alone; a
// parent, the dictionary, the bag or a closure may still hold it, which is how objects with no
// slot come about.
std::string Writer::Create(AbcCode& c) {
    const int32_t slot = AnySlot();
    const Kind kind = Kind(1 + dice_.Below(kKindCount - 1));
    const uint32_t cls = kind == kText     ? Class("flash.text", "TextField")
                         : kind == kShape  ? Class("flash.display", "Shape")
                         : kind == kClip   ? Class("flash.display", "MovieClip")
                         : kind == kBitmap ? Class("flash.display", "Bitmap")
                         : kind == kLoader ? Class("flash.display", "Loader")
                         : kind == kButton ? Class("flash.display", "SimpleButton")
                                           : Class("flash.display", "Sprite");
    // The document object pushed here is the receiver of the SetProperty that ends the statement.
    // What lies between, the class holder and the arguments, is used up by ConstructProp.
    c.GetLocal0().FindPropStrict(cls);
    uint32_t argc = 0;
    // new Bitmap(new BitmapData(8, 8, true, colour)): the inner construction leaves its result on
    // the stack as the single argument.
    if (kind == kBitmap) {
        const uint32_t data = Class("flash.display", "BitmapData");
        c.FindPropStrict(data).PushByte(8).PushByte(8).PushTrue().PushUInt(0xFF00FF00u).ConstructProp(data, 4);
        argc = 1;
    } else if (kind == kButton) {
        // new SimpleButton(shape, null, null, shape): an up state and a hit test state, with the
        // over and down states left null. The two shapes are separate objects.
        const uint32_t shape = Class("flash.display", "Shape");
        c.FindPropStrict(shape).ConstructProp(shape, 0).PushNull().PushNull();
        c.FindPropStrict(shape).ConstructProp(shape, 0);
        argc = 4;
    }
    // The object is stored before the optional steps below, so if one of them throws, the slot
    // still holds the new object and the model stays right.
    c.ConstructProp(cls, argc).SetProperty(slotNames_[size_t(slot)]);
    slotKinds_[size_t(slot)] = kind;
    slotObjects_[size_t(slot)] = nextObject_++;
    std::string text = "s" + std::to_string(slot) + " = new " + kKindNames[kind];
    if (IsDrawable(kind) && dice_.Chance(70)) {
        PushSlot(c, slot);
        // The graphics object is duplicated before beginFill and again before drawRect, since a
        // call uses up its receiver; endFill takes the last copy. The sides drawn are 4 to 43,
        // within a signed byte.
        c.GetProperty(N("graphics")).Dup().PushUInt(0xFF000000u | dice_.Below(0xFFFFFF)).CallPropVoid(N("beginFill"), 1);
        c.Dup().PushByte(0).PushByte(0).PushByte(int8_t(4 + dice_.Below(40))).PushByte(int8_t(4 + dice_.Below(40)));
        c.CallPropVoid(N("drawRect"), 4).CallPropVoid(N("endFill"), 0);
        text += ", drawn";
    }
    // There are six names, n0 to n5, so children of one parent can easily share one.
    if (dice_.Chance(50)) {
        // Games name what they build; a named child is also a property of its parent's object.
        const std::string name = "n" + std::to_string(dice_.Below(6));
        PushSlot(c, slot);
        c.PushString(name).SetProperty(N("name"));
        text += ", named " + name;
    }
    if (kind == kText) {
        PushSlot(c, slot);
        c.PushString("text " + std::to_string(slot)).SetProperty(N("text"));
    }
    // Uses the byte array the constructor stored in bytes, the same one for each load, including
    // those from KindWork.
    if (kind == kLoader && dice_.Chance(60)) {
        PushSlot(c, slot);
        c.GetLocal0().GetProperty(N("bytes")).CallPropVoid(N("loadBytes"), 1);
        text += ", loading bytes";
    }
    return text;
}

// Parent and child are drawn independently, so they may be the same slot, or the child may already
// contain the parent; the player refuses those. A child that has a parent already is moved from
// it.
std::string Writer::AddChild(AbcCode& c) {
    const int32_t parent = Container();
    int32_t child = FilledSlot(AnyKind);
    if (child < 0)
        child = AnySlot();
    PushTarget(c, parent);
    PushSlot(c, child);
    // Index 0 is valid even for a parent with no children and puts the child below its siblings.
    if (dice_.Chance(20)) {
        c.PushByte(0).CallPropVoid(N("addChildAt"), 2);
        return TargetText(parent) + ".addChildAt(s" + std::to_string(child) + ", 0)";
    }
    c.CallPropVoid(N("addChild"), 1);
    return TargetText(parent) + ".addChild(s" + std::to_string(child) + ")";
}

// One in four removes by index from a container, which throws when it is empty. The others go
// through the object's own parent, which throws when the object has none.
std::string Writer::RemoveFromParent(AbcCode& c) {
    if (dice_.Chance(25)) {
        const int32_t parent = Container();
        PushTarget(c, parent);
        c.PushByte(0).CallPropVoid(N("removeChildAt"), 1);
        return TargetText(parent) + ".removeChildAt(0)";
    }
    int32_t child = FilledSlot(AnyKind);
    if (child < 0)
        child = AnySlot();
    // The slot is pushed twice: the first copy is used up by reading parent, which leaves the
    // receiver, and the second is the argument.
    PushSlot(c, child);
    c.GetProperty(N("parent"));
    PushSlot(c, child);
    c.CallPropVoid(N("removeChild"), 1);
    return "s" + std::to_string(child) + ".parent.removeChild(s" + std::to_string(child) + ")";
}

// The children are drawn from all slots without asking the model whether they belong to the
// parent, since the model does not track parents. Many of these calls are therefore refused, and
// swapChildrenAt(0, 1) needs a parent with at least two children.
std::string Writer::ReorderChildren(AbcCode& c) {
    const int32_t parent = Container();
    PushTarget(c, parent);
    switch (dice_.Below(3)) {
    case 0: {
        const int32_t child = AnySlot();
        PushSlot(c, child);
        c.PushByte(0).CallPropVoid(N("setChildIndex"), 2);
        return TargetText(parent) + ".setChildIndex(s" + std::to_string(child) + ", 0)";
    }
    case 1: {
        const int32_t a = AnySlot(), b = AnySlot();
        PushSlot(c, a);
        PushSlot(c, b);
        c.CallPropVoid(N("swapChildren"), 2);
        return TargetText(parent) + ".swapChildren(s" + std::to_string(a) + ", s" + std::to_string(b) + ")";
    }
    default:
        c.PushByte(0).PushByte(1).CallPropVoid(N("swapChildrenAt"), 2);
        return TargetText(parent) + ".swapChildrenAt(0, 1)";
    }
}

std::string Writer::Mask(AbcCode& c) {
    int32_t object = FilledSlot(AnyKind);
    if (object < 0)
        object = AnySlot();
    // The receiver for whichever SetProperty follows, so both branches must use it up exactly
    // once.
    PushSlot(c, object);
    if (dice_.Chance(35)) {
        c.PushNull().SetProperty(N("mask"));
        return "s" + std::to_string(object) + ".mask = null";
    }
    // May be an empty slot, which assigns null or undefined, or the object itself.
    const int32_t mask = AnySlot();
    PushSlot(c, mask);
    c.SetProperty(N("mask"));
    return "s" + std::to_string(object) + ".mask = s" + std::to_string(mask);
}

std::string Writer::Looks(AbcCode& c) {
    int32_t object = FilledSlot(AnyKind);
    if (object < 0)
        object = AnySlot();
    const std::string s = "s" + std::to_string(object);
    // Pushed once for all cases. A case that needs the object again after its first SetProperty,
    // as the visible one does, has to push it again.
    PushSlot(c, object);
    switch (dice_.Below(5)) {
    case 0: {
        const uint32_t blur = Class("flash.filters", "BlurFilter");
        // NewArray(1) wraps the new filter, because filters takes an array.
        c.FindPropStrict(blur).PushByte(4).PushByte(4).PushByte(1).ConstructProp(blur, 3).NewArray(1);
        c.SetProperty(N("filters"));
        return s + ".filters = [blur]";
    }
    case 1:
        c.NewArray(0).SetProperty(N("filters"));
        return s + ".filters = []";
    case 2: {
        const std::string name = "n" + std::to_string(dice_.Below(6));
        c.PushString(name).SetProperty(N("name"));
        return s + ".name = " + name;
    }
    case 3:
        c.PushFalse().SetProperty(N("visible"));
        PushSlot(c, object);
        c.PushTrue().SetProperty(N("visible"));
        return s + ".visible off and on";
    default:
        c.PushByte(int8_t(dice_.Below(100))).SetProperty(N("x"));
        return s + ".x = n";
    }
}

// Stores a fresh closure in a listener slot. The closure holds the object the target slot has when
// this op runs, so it keeps that object even after the slot is overwritten or set to null.
std::string Writer::MakeListener(AbcCode& c) {
    const uint32_t k = dice_.Below(kListenerSlots);
    const uint32_t mode = dice_.Below(kModeCount);
    const uint32_t roll = dice_.Below(10);
    const int32_t target = roll == 0 ? kRoot : roll == 1 ? kStage : AnySlot();
    // The first copy of the document object receives the closure in SetProperty; the second is the
    // receiver of the mkL call.
    c.GetLocal0().GetLocal0();
    PushTarget(c, target);
    c.CallProperty(makers_[mode], 1).SetProperty(listenerNames_[k]);
    // A maker call gives a new function object, so the id must be new too, even for the same mode
    // and target. With L2 going from closure 4 to closure 9, removing L2 afterwards leaves a
    // registration of 4 in place.
    listenerClosures_[k] = nextClosure_++;
    return "L" + std::to_string(k) + " = closure mode " + std::to_string(mode) + " holding " + TargetText(target);
}

// Writes an addEventListener or removeEventListener call and records its effect. Rolls 0 and 1 of
// 12 pick the root and the stage; the rest pick a filled slot.
std::string Writer::Listen(AbcCode& c, bool add) {
    const uint32_t roll = dice_.Below(12);
    int32_t target = roll == 0 ? kRoot : roll == 1 ? kStage : FilledSlot(AnyKind);
    // Compares with kNoSlot itself, because kRoot and kStage are negative and valid here.
    if (target == kNoSlot)
        target = AnySlot();
    const uint32_t k = dice_.Below(kListenerSlots);
    const uint32_t type = dice_.Below(kEventTypeCount);
    const bool capture = dice_.Chance(25);
    // A removal has no weak flag, and the short circuit also means that it takes no draw for one.
    const bool weak = add && dice_.Chance(20);
    PushTarget(c, target);
    c.PushString(kEventTypes[type]).GetLocal0().GetProperty(listenerNames_[k]);
    if (capture)
        c.PushTrue();
    else
        c.PushFalse();
    std::string text = TargetText(target) + (add ? ".addEventListener(" : ".removeEventListener(") +
                       kEventTypes[type] + ", L" + std::to_string(k) + (capture ? ", capture" : "");
    // For an empty slot the object is -1. The call then throws on its null receiver, so the guards
    // on object >= 0 keep the registration sets unchanged.
    const int32_t object = ObjectOf(target), closure = listenerClosures_[k];
    auto& regs = registrations_[object];
    if (add) {
        // Completes the five arguments: type, listener, capture, priority 0 and weak.
        c.PushByte(0);
        if (weak)
            c.PushTrue();
        else
            c.PushFalse();
        // The first add decides whether a registration is weak. If {5, 3, false, false} is
        // recorded and a weak add of closure 3 follows, the lookup with !weak finds the strong
        // entry and nothing is inserted.
        c.CallPropVoid(N("addEventListener"), 5);
        // A second add of the same listener, type and phase changes nothing. A listener slot
        // never set holds undefined, which registers as any other value (closure -1).
        if (object >= 0 && !regs.count({type, closure, capture, !weak}))
            regs.insert({type, closure, capture, weak});
        return text + (weak ? ", weak)" : ")");
    }
    c.CallPropVoid(N("removeEventListener"), 3);
    if (object >= 0) {
        // The player finds the listener by type, closure and phase, so the entry goes whether it
        // was weak or strong; at most one of the two exists.
        regs.erase({type, closure, capture, false});
        regs.erase({type, closure, capture, true});
    }
    return text + ")";
}

// Sends a bubbling event synchronously, so listeners that move objects, run check or dispatch
// again do so in the middle of this dispatch.
std::string Writer::Dispatch(AbcCode& c) {
    const uint32_t roll = dice_.Below(10);
    int32_t target = roll == 0 ? kRoot : FilledSlot(AnyKind);
    if (target == kNoSlot)
        target = AnySlot();
    const uint32_t event = Class("flash.events", "Event");
    PushTarget(c, target);
    c.FindPropStrict(event).PushString("soak").PushTrue().ConstructProp(event, 2);
    c.CallPropVoid(N("dispatchEvent"), 1);
    return TargetText(target) + ".dispatchEvent(soak, bubbling)";
}

// Makes, stops or drops a timer. Cases 0 and 1 share one body, so half the rolls make a timer.
// Timer listeners are not recorded in the model, as Check asks display objects alone.
std::string Writer::TimerWork(AbcCode& c) {
    const uint32_t k = dice_.Below(kTimerSlots);
    const std::string t = "T" + std::to_string(k);
    switch (dice_.Below(4)) {
    case 0:
    case 1: {
        const uint32_t timer = Class("flash.utils", "Timer");
        const uint32_t listener = dice_.Below(kListenerSlots);
        // The delay is 1 to 60 milliseconds and the repeat count 0 to 3, where 0 makes the Timer
        // run until it is stopped.
        const uint32_t delay = 1 + dice_.Below(60), repeat = dice_.Below(4);
        c.GetLocal0().FindPropStrict(timer).PushByte(int8_t(delay)).PushByte(int8_t(repeat));
        c.ConstructProp(timer, 2).SetProperty(timerNames_[k]);
        c.GetLocal0().GetProperty(timerNames_[k]).PushString("timer").GetLocal0().GetProperty(listenerNames_[listener]);
        c.CallPropVoid(N("addEventListener"), 2);
        c.GetLocal0().GetProperty(timerNames_[k]).CallPropVoid(N("start"), 0);
        return t + " = new Timer(" + std::to_string(delay) + ", " + std::to_string(repeat) + ") calling L" +
               std::to_string(listener) + ", started";
    }
    case 2:
        c.GetLocal0().GetProperty(timerNames_[k]).CallPropVoid(N("stop"), 0);
        return t + ".stop()";
    default:
        // Drops the reference without calling stop, so a running timer may still fire.
        c.GetLocal0().PushNull().SetProperty(timerNames_[k]);
        return t + " = null";
    }
}

std::string Writer::DictionaryWork(AbcCode& c) {
    switch (dice_.Below(5)) {
    case 0:
    case 1: {
        // Both slots are drawn even when the document object ends up as the value, which is why
        // the listing text says "or root".
        const int32_t key = AnySlot(), value = AnySlot();
        c.GetLocal0().GetProperty(N("dict"));
        PushSlot(c, key);
        if (dice_.Chance(50))
            PushSlot(c, value);
        else
            c.GetLocal0();
        // Takes the dictionary, the key and the value from the stack, the key serving as the
        // run-time part of element_.
        c.SetProperty(element_);
        return "dict[s" + std::to_string(key) + "] = s" + std::to_string(value) + " or root";
    }
    case 2: {
        const int32_t key = AnySlot();
        c.GetLocal0().GetProperty(N("dict"));
        PushSlot(c, key);
        // delete leaves a Boolean on the stack, which has to be popped to keep the op balanced.
        c.DeleteProperty(element_).Pop();
        return "delete dict[s" + std::to_string(key) + "]";
    }
    case 3: {
        // for (k in dict) k.x: weak keys read back as values.
        AbcLabel top = c.NewLabel(), done = c.NewLabel();
        // Local 1 holds the dictionary and local 2 the iteration index; HasNext2 advances both in
        // place and pushes whether there is another entry. No other op writer uses locals above 0,
        // so these are free for reuse in a frame method.
        c.GetLocal0().GetProperty(N("dict")).CoerceA().SetLocal(1).PushByte(0).SetLocal(2);
        c.Label(top).HasNext2(1, 2).IfFalse(done);
        c.GetLocal(1).GetLocal(2).NextName().GetProperty(N("x")).Pop().Jump(top);
        c.Label(done);
        return "for (k in dict) k.x";
    }
    default: {
        const uint32_t dictionary = Class("flash.utils", "Dictionary");
        // The old dictionary and its entries lose this reference in one step, and the new one
        // starts empty.
        c.GetLocal0().FindPropStrict(dictionary).PushTrue().ConstructProp(dictionary, 1).SetProperty(N("dict"));
        return "dict = new Dictionary(weak keys)";
    }
    }
}

// Clears a slot in the program and in the model. The registrations stay under the old object id,
// but no slot leads to that id again.
std::string Writer::Drop(AbcCode& c) {
    int32_t slot = FilledSlot(AnyKind);
    if (slot < 0)
        slot = AnySlot();
    c.GetLocal0().PushNull().SetProperty(slotNames_[size_t(slot)]);
    slotKinds_[size_t(slot)] = kNone;
    slotObjects_[size_t(slot)] = -1;
    return "s" + std::to_string(slot) + " = null";
}

std::string Writer::Bag(AbcCode& c) {
    if (dice_.Chance(40)) {
        c.GetLocal0().PushNull().SetProperty(N("bag"));
        return "bag = null";
    }
    // One to four slots are drawn with repeats allowed, so the bag may hold an object twice, or
    // null.
    const uint32_t count = 1 + dice_.Below(4);
    std::string text = "bag = [";
    // The receiver for the SetProperty after the loop; it lies beneath the elements, and
    // NewArray(count) pops just those.
    c.GetLocal0();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t slot = AnySlot();
        PushSlot(c, slot);
        text += (i ? ", s" : "s") + std::to_string(slot);
    }
    c.NewArray(count).SetProperty(N("bag"));
    return text + "]";
}

// Asks for a collection between other ops. The model is not told, because it cannot know which
// weakly held listeners went.
std::string Writer::Collect(AbcCode& c) {
    const uint32_t system = Class("flash.system", "System");
    c.GetLex(system).CallPropVoid(N("gc"), 0);
    return "System.gc()";
}

// Emits a call of check() for the display tree, then compares hasEventListener with the model for
// the root, the stage and each filled slot. With three filled slots that is up to 5 * 8 = 40
// comparisons.
std::string Writer::Check(AbcCode& c) {
    c.GetLocal0().CallPropVoid(check_, 0);
    // Listener counts the model knows for sure: a strong registration stays until removed; no
    // registration at all reads as none. Weak ones may go with a collection.
    std::vector<int32_t> targets = {kRoot, kStage};
    for (uint32_t i = 0; i < options_.slots; ++i)
        if (slotObjects_[i] >= 0)
            targets.push_back(int32_t(i));
    for (int32_t target : targets) {
        // Uses find because an object without an entry is still checked: it must report no
        // listener for any of the types.
        const auto found = registrations_.find(ObjectOf(target));
        for (uint32_t type = 0; type < kEventTypeCount; ++type) {
            bool strong = false, weak = false;
            if (found != registrations_.end())
                for (const Registration& r : found->second)
                    if (std::get<0>(r) == type)
                        (std::get<3>(r) ? weak : strong) = true;
            // With weak registrations alone, either answer is right, so no comparison is written.
            if (!strong && weak)
                continue;
            // The stage and the root hear enterFrame through the program's own listener.
            if (target == kRoot && std::string(kEventTypes[type]) == "enterFrame")
                strong = true;
            AbcLabel ok = c.NewLabel();
            PushTarget(c, target);
            c.PushString(kEventTypes[type]).CallProperty(N("hasEventListener"), 1);
            if (strong)
                c.PushTrue();
            else
                c.PushFalse();
            // The jump skips the report when the player's answer equals the expected Boolean.
            // Strict comparison means that nothing but a real true or false can match.
            c.IfStrictEq(ok);
            Violation(c, "listener count of " + TargetText(target) + " for " + kEventTypes[type]);
            c.Label(ok);
        }
    }
    return "check";
}

// Work that needs an object of one particular kind. When no slot holds that kind the case breaks
// out and the op becomes a Create; roll 5 goes there directly.
std::string Writer::KindWork(AbcCode& c) {
    switch (dice_.Below(6)) {
    case 0: {
        int32_t field = FilledSlot([](Kind k) { return k == kText; });
        if (field < 0)
            break;
        PushSlot(c, field);
        if (dice_.Chance(50)) {
            c.PushString("<b>bold</b> more").SetProperty(N("htmlText"));
            return "s" + std::to_string(field) + ".htmlText = ...";
        }
        c.PushString(" more").CallPropVoid(N("appendText"), 1);
        return "s" + std::to_string(field) + ".appendText(...)";
    }
    case 1: {
        int32_t bitmap = FilledSlot([](Kind k) { return k == kBitmap; });
        if (bitmap < 0)
            break;
        PushSlot(c, bitmap);
        c.GetProperty(N("bitmapData")).CallPropVoid(N("dispose"), 0);
        return "s" + std::to_string(bitmap) + ".bitmapData.dispose()";
    }
    case 2: {
        int32_t loader = FilledSlot([](Kind k) { return k == kLoader; });
        if (loader < 0)
            break;
        PushSlot(c, loader);
        if (dice_.Chance(50)) {
            c.CallPropVoid(N("unload"), 0);
            return "s" + std::to_string(loader) + ".unload()";
        }
        c.GetLocal0().GetProperty(N("bytes")).CallPropVoid(N("loadBytes"), 1);
        return "s" + std::to_string(loader) + ".loadBytes(bytes)";
    }
    case 3: {
        int32_t button = FilledSlot([](Kind k) { return k == kButton; });
        if (button < 0)
            break;
        // A fresh object: what the stage of an object that is both a child elsewhere and a
        // button's state should be is left open (docs/build.md).
        const char* const states[] = {"upState", "overState", "downState", "hitTestState"};
        // Drawn before the sprite is made; the four names are the settable state properties of
        // SimpleButton.
        const char* state = states[dice_.Below(4)];
        (void)AnySlot(); // the draw a pool object took: seeds keep their programs
        const uint32_t sprite = Class("flash.display", "Sprite");
        PushSlot(c, button);
        c.FindPropStrict(sprite).ConstructProp(sprite, 0).SetProperty(N(state));
        return "s" + std::to_string(button) + "." + state + " = new Sprite";
    }
    case 4: {
        int32_t clip = FilledSlot([](Kind k) { return k == kClip; });
        if (clip < 0)
            break;
        PushSlot(c, clip);
        c.PushByte(1).CallPropVoid(N("gotoAndStop"), 1);
        return "s" + std::to_string(clip) + ".gotoAndStop(1)";
    }
    default:
        break;
    }
    return Create(c);
}

// Calls queries whose results are popped, so that hit testing and bounds run over whatever tree
// the earlier ops left.
std::string Writer::Read(AbcCode& c) {
    // Taken before the switch, so its draw is spent even when the stage query, which does not use
    // the object, is picked.
    int32_t object = FilledSlot(AnyKind);
    if (object < 0)
        object = AnySlot();
    const std::string s = "s" + std::to_string(object);
    switch (dice_.Below(3)) {
    case 0:
        PushSlot(c, object);
        c.PushByte(5).PushByte(5).PushTrue().CallProperty(N("hitTestPoint"), 3).Pop();
        return s + ".hitTestPoint(5, 5, true)";
    case 1:
        PushSlot(c, object);
        c.GetLocal0().CallProperty(N("getBounds"), 1).Pop();
        return s + ".getBounds(root)";
    default: {
        const uint32_t point = Class("flash.geom", "Point");
        c.GetLocal0().GetProperty(N("stage")).FindPropStrict(point).PushByte(5).PushByte(5).ConstructProp(point, 2);
        c.CallProperty(N("getObjectsUnderPoint"), 1).Pop();
        return "stage.getObjectsUnderPoint(5, 5)";
    }
    }
}

// Picks an op by weight and writes it in its own try block, with its listing line. Control reaches
// next whether the op succeeded or threw, with an empty operand stack and the document object as
// the one scope.
void Writer::WriteOp(AbcCode& c, uint32_t frame, uint32_t op) {
    struct Choice {
        uint32_t weight;
        std::string (Writer::*write)(AbcCode&);
    };
    // The order of the entries matters as well as the weights, since both decide which op a roll
    // means. Listen has a null entry because its extra argument does not fit the pointer type.
    static const Choice kChoices[] = {
        {10, &Writer::Create},    {16, &Writer::AddChild},       {9, &Writer::RemoveFromParent},
        {4, &Writer::ReorderChildren}, {4, &Writer::Mask},        {4, &Writer::Looks},
        {5, &Writer::MakeListener}, {9, nullptr /* listen */},    {5, &Writer::Dispatch},
        {3, &Writer::TimerWork},  {4, &Writer::DictionaryWork},   {8, &Writer::Drop},
        {3, &Writer::Bag},        {3, &Writer::Collect},          {3, &Writer::Check},
        {4, &Writer::KindWork},   {2, &Writer::Read},
    };
    uint32_t total = 0;
    for (const Choice& choice : kChoices)
        total += choice.weight;
    uint32_t roll = dice_.Below(total);
    const Choice* picked = &kChoices[0];
    // Takes weights off the roll until it falls inside one. The weights add up to 96. A roll of 30
    // loses 10 for Create and 16 for AddChild, leaving 4, which is below 9 and picks
    // RemoveFromParent.
    for (const Choice& choice : kChoices) {
        if (roll < choice.weight) {
            picked = &choice;
            break;
        }
        roll -= choice.weight;
    }
    // The same "frame.op" text goes into the program's where variable and the listing, so a
    // VIOLATION line can be matched to the op that was running, or had run last.
    const std::string where = std::to_string(frame) + "." + std::to_string(op);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), next = c.NewLabel();
    c.Label(from);
    c.GetLocal0().PushString(where).SetProperty(where_);
    std::string text;
    if (picked->write)
        text = (this->*picked->write)(c);
    else
        text = Listen(c, !dice_.Chance(30));
    // The jump lies after the guarded range and carries the normal path round the handler.
    c.Label(to).Jump(next);
    // A refused operation: the scope stack is back at the method's start.
    c.Label(handler).Pop().GetLocal0().PushScope();
    c.Label(next);
    // The exception entry cannot be added here, as only the code is passed in; WriteFrame adds it
    // to the method later.
    frameExceptions_.push_back({from, to, handler});
    listing_.push_back(where + " " + text);
}

// Must run first: the other writers use these name indexes, and the op writers index the model
// vectors sized here.
void Writer::DefineNames() {
    pub_ = b_.PackageNamespace("");
    element_ = b_.MultinameL(b_.NamespaceSet({pub_}));
    for (uint32_t i = 0; i < options_.slots; ++i)
        slotNames_.push_back(N("s" + std::to_string(i)));
    for (uint32_t i = 0; i < kListenerSlots; ++i)
        listenerNames_.push_back(N("L" + std::to_string(i)));
    for (uint32_t i = 0; i < kTimerSlots; ++i)
        timerNames_.push_back(N("T" + std::to_string(i)));
    check_ = N("check");
    chk_ = N("chk");
    violation_ = N("violation");
    where_ = N("where");
    slotKinds_.assign(options_.slots, kNone);
    slotObjects_.assign(options_.slots, -1);
    listenerClosures_.assign(kListenerSlots, -1);
}

// mkL<mode>(t): a closure over an activation that holds t and the document object.
void Writer::WriteListenerMakers() {
    // The variable names of the maker's activation. The closures find them by GetLex through the
    // scope chain saved when the function was made.
    const uint32_t heldName = N("soakHeld"), selfName = N("soakSelf");
    // Goes through the modes in enum order, so that makers_[mode] is the maker for that mode.
    for (uint32_t mode = 0; mode < kModeCount; ++mode) {
        AbcMethod inner = b_.Method().Params({0});
        AbcCode& f = inner.Code();
        // A listener catches its own errors, for example when its target has no parent, so that a
        // throw does not leave the closure and disturb the dispatch around it.
        AbcLabel from = f.NewLabel(), to = f.NewLabel(), handler = f.NewLabel();
        f.Label(from);
        // No mode stores to an object or listener slot, or adds or removes a listener. The model
        // is not told when closures run, so a new mode has to keep to this or Check would report
        // differences that are not there.
        switch (ListenerMode(mode)) {
        case kCount:
            // The duplicate stays on the stack as the receiver of the SetProperty, while the other
            // copy is used up by reading the old value.
            f.GetLex(selfName).Dup().GetProperty(N("hits")).Increment().SetProperty(N("hits"));
            break;
        case kTouch:
            f.GetLex(heldName).Dup().GetProperty(N("x")).PushByte(1).Add().SetProperty(N("x"));
            break;
        case kStop:
            f.GetLocal(1).CallPropVoid(N("stopPropagation"), 0);
            break;
        case kStopNow:
            f.GetLocal(1).CallPropVoid(N("stopImmediatePropagation"), 0);
            break;
        case kRemoveTarget:
            f.GetLex(heldName).GetProperty(N("parent")).GetLex(heldName).CallPropVoid(N("removeChild"), 1);
            break;
        case kAddTarget:
            f.GetLex(selfName).GetLex(heldName).CallPropVoid(N("addChild"), 1);
            break;
        case kDropBag:
            f.GetLex(selfName).PushNull().SetProperty(N("bag"));
            break;
        case kCheck:
            f.GetLex(selfName).CallPropVoid(check_, 0);
            break;
        case kNestedDispatch: {
            const uint32_t event = Class("flash.events", "Event");
            f.GetLex(heldName).FindPropStrict(event).PushString("nested").PushTrue().ConstructProp(event, 2);
            f.CallPropVoid(N("dispatchEvent"), 1);
            break;
        }
        default:
            f.GetLex(selfName).GetProperty(N("dict")).GetLex(heldName).GetLex(selfName).SetProperty(element_);
            break;
        }
        f.Label(to).ReturnVoid();
        // The player enters the handler with the error on the stack. No scope is pushed again,
        // because this body pushes none of its own.
        f.Label(handler).Pop().ReturnVoid();
        inner.Exception(from, to, handler);

        AbcMethod maker = b_.Method().Params({0});
        AbcCode& m = maker.Code();
        // Creates the activation, keeps a copy in local 2 and pushes it as a scope, which must
        // happen before NewFunction for the closure to capture it.
        m.GetLocal0().PushScope().NewActivation().Dup().SetLocal(2).PushScope();
        // Slot 1 gets the argument t and slot 2 the document object; the numbers must agree with
        // the Slot declarations on the maker's activation below.
        m.GetLocal(2).GetLocal(1).SetSlot(1).GetLocal(2).GetLocal0().SetSlot(2);
        m.NewFunction(inner).ReturnValue();
        maker.Activation().Slot(heldName, 0, 1).Slot(selfName, 0, 2);
        const uint32_t name = N("mkL" + std::to_string(mode));
        makers_.push_back(name);
        makerMethods_.push_back(maker.Index());
    }
}

// Builds the methods the program checks itself with, and mkBytes. They are only collected here by
// name and index; Write attaches them to the document class.
void Writer::WriteHelpers() {
    const uint32_t traceName = N("trace");
    const uint32_t displayObject = Class("flash.display", "DisplayObject");
    const uint32_t container = Class("flash.display", "DisplayObjectContainer");
    const uint32_t stage = Class("flash.display", "Stage");

    // violation(what): trace("VIOLATION " + what + " at " + where)
    AbcMethod violation = b_.Method().Params({0});
    violation.Code()
        .GetLocal0()
        .PushScope()
        .FindPropStrict(traceName)
        .PushString("VIOLATION ")
        .GetLocal(1)
        .Add()
        .PushString(" at ")
        .Add()
        .GetLocal0()
        .GetProperty(where_)
        .Add()
        .CallPropVoid(traceName, 1)
        .ReturnVoid();
    // where is read when the method runs, so the message names the latest op to have started, also
    // when a listener or timer triggered the check.
    helperMethods_.push_back({violation_, violation.Index()});

    // chk(o): the parent lists o at o's index; every child names o's container as its parent;
    // o.stage is set exactly when o's topmost ancestor is the stage.
    AbcMethod chk = b_.Method().Params({0});
    {
        AbcCode& c = chk.Code();
        AbcLabel go = c.NewLabel(), noParent = c.NewLabel(), ok1 = c.NewLabel();
        AbcLabel from1 = c.NewLabel(), to1 = c.NewLabel(), handler1 = c.NewLabel();
        AbcLabel noKids = c.NewLabel(), loop = c.NewLabel(), next = c.NewLabel(), ok2 = c.NewLabel();
        AbcLabel from2 = c.NewLabel(), to2 = c.NewLabel(), handler2 = c.NewLabel();
        AbcLabel up = c.NewLabel(), top = c.NewLabel(), ok3 = c.NewLabel();
        // Local 1 is o, 2 its parent, 3 the child count, 4 the child index and 5 the ancestor
        // reached while climbing.
        c.GetLocal0().PushScope();
        // Null, undefined and anything else that is not a display object returns at once, so empty
        // slots pass.
        c.GetLocal(1).IsType(displayObject).IfTrue(go).ReturnVoid();
        c.Label(go).GetLocal(1).GetProperty(N("parent")).SetLocal(2);
        c.GetLocal(2).IsType(container).IfFalse(noParent);
        // Evaluates parent.getChildAt(parent.getChildIndex(o)) and compares it with o. The extra
        // copy of the parent waits on the stack as the receiver of getChildAt. If o is not in the
        // list, getChildIndex throws and the first handler reports it.
        c.Label(from1).GetLocal(2).GetLocal(2).GetLocal(1).CallProperty(N("getChildIndex"), 1);
        c.CallProperty(N("getChildAt"), 1).GetLocal(1).IfStrictEq(ok1);
        Violation(c, "parent lists another child at the object's index");
        c.Label(ok1).Label(to1).Jump(noParent);
        // A caught error leaves an empty scope stack and the error on the operand stack, so the
        // handler pops the error and pushes the document object again before going on.
        c.Label(handler1).Pop().GetLocal0().PushScope();
        Violation(c, "parent does not list the object");
        c.Label(noParent);
        c.GetLocal(1).IsType(container).IfFalse(noKids);
        // The count is read once. If it is higher than the number of real children, getChildAt
        // throws for the missing index and the second handler reports that.
        c.GetLocal(1).GetProperty(N("numChildren")).ConvertI().SetLocal(3).PushByte(0).SetLocal(4);
        c.Label(loop).GetLocal(4).GetLocal(3).IfGe(noKids);
        c.Label(from2).GetLocal(1).GetLocal(4).CallProperty(N("getChildAt"), 1).GetProperty(N("parent"));
        c.GetLocal(1).IfStrictEq(ok2);
        Violation(c, "a child names another parent");
        c.Label(ok2).Label(to2).Jump(next);
        c.Label(handler2).Pop().GetLocal0().PushScope();
        Violation(c, "numChildren counts a child that is not there");
        // Reached from the normal path and from the handler, so one bad child does not end the
        // loop.
        c.Label(next).IncLocalI(4).Jump(loop);
        c.Label(noKids).GetLocal(1).SetLocal(5);
        // One copy of the parent is used up by the test and the other becomes the new ancestor. At
        // the top the remaining copy is null, which the Pop at the label removes.
        c.Label(up).GetLocal(5).GetProperty(N("parent")).Dup().IfFalse(top).SetLocal(5).Jump(up);
        c.Label(top).Pop();
        // Compares two Booleans: whether the topmost ancestor is a Stage, and whether o.stage is
        // not null. An object in a detached Sprite gives false and false, which agree; a stage
        // left set after removal would give false and true.
        c.GetLocal(5).IsType(stage).GetLocal(1).GetProperty(N("stage")).PushNull().Equals().Not().Equals();
        c.IfTrue(ok3);
        Violation(c, "stage disagrees with the parent chain");
        c.Label(ok3).ReturnVoid();
        chk.Exception(from1, to1, handler1);
        chk.Exception(from2, to2, handler2);
    }
    helperMethods_.push_back({chk_, chk.Index()});

    // check(): chk of the root, every slot and every member of the bag.
    AbcMethod check = b_.Method();
    {
        AbcCode& c = check.Code();
        c.GetLocal0().PushScope();
        // The first copy of the document object is the receiver and the second the argument, so
        // the root is checked like any slot.
        c.GetLocal0().GetLocal0().CallPropVoid(chk_, 1);
        for (uint32_t slot : slotNames_)
            c.GetLocal0().GetLocal0().GetProperty(slot).CallPropVoid(chk_, 1);
        c.ReturnVoid();
    }
    helperMethods_.push_back({check_, check.Index()});

    // mkBytes(): a ByteArray holding a small movie of its own, for Loader.loadBytes.
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.ShowFrame().End();
    MovieHeaderOptions header;
    // The frame rate is 8.8 fixed point: 30 << 8 is 7680, or 30 frames a second.
    header.frameRate = 30 << 8;
    const std::vector<uint8_t> inner = BuildMovieFile(header, tags);
    AbcMethod bytes = b_.Method();
    {
        const uint32_t byteArray = Class("flash.utils", "ByteArray");
        AbcCode& c = bytes.Code();
        c.GetLocal0().PushScope().FindPropStrict(byteArray).ConstructProp(byteArray, 0).SetLocal(1);
        // Unrolled into one writeByte call for each byte of the file. PushShort is used because
        // values from 128 to 255 do not fit a signed byte.
        for (uint8_t v : inner)
            c.GetLocal(1).PushShort(v).CallPropVoid(N("writeByte"), 1);
        c.GetLocal(1).ReturnValue();
    }
    helperMethods_.push_back({N("mkBytes"), bytes.Index()});
}

// Writes one frame's ops into one method, after pushing the scope that the op handlers also
// restore.
void Writer::WriteFrame(uint32_t frame, AbcMethod& method) {
    AbcCode& c = method.Code();
    c.GetLocal0().PushScope();
    frameExceptions_.clear();
    for (uint32_t op = 0; op < options_.opsPerFrame; ++op)
        WriteOp(c, frame, op);
    c.ReturnVoid();
    // Adds the ops' try blocks in the order written, once the code that defines their labels is
    // complete.
    for (const Handler& h : frameExceptions_)
        method.Exception(h.from, h.to, h.target);
}

// Puts the program together. Names come first, then helpers and listener makers, since
// MakeListener needs the maker names; then the frames, the document class that gathers the
// methods, and the movie around it.
SoakProgram Writer::Write() {
    DefineNames();
    WriteHelpers();
    WriteListenerMakers();

    std::vector<uint32_t> frameNames, frameMethods;
    // The model carries over from one frame to the next, so frames must be written in the order
    // step runs them.
    for (uint32_t f = 0; f < options_.frames; ++f) {
        AbcMethod method = b_.Method();
        WriteFrame(f, method);
        frameNames.push_back(N("f" + std::to_string(f)));
        frameMethods.push_back(method.Index());
    }

    // The last frame: one more check, then "END".
    const uint32_t traceName = N("trace");
    AbcMethod fin = b_.Method();
    // Checks the state the last op left. "END" is traced only after that check has returned.
    fin.Code().GetLocal0().PushScope().GetLocal0().CallPropVoid(check_, 0);
    fin.Code().FindPropStrict(traceName).PushString("END").CallPropVoid(traceName, 1).ReturnVoid();

    // step(e): runs frame method `frame`, then counts the frame.
    AbcMethod step = b_.Method().Params({0});
    {
        AbcCode& c = step.Code();
        c.GetLocal0().PushScope().GetLocal0().GetProperty(N("frame")).ConvertI().SetLocal(2);
        // The counter moves on before the frame method is called, so an error that escapes the
        // method would not make the same frame run again.
        c.GetLocal0().GetLocal(2).IncrementI().SetProperty(N("frame"));
        // With 3 frames, counter values 0 to 2 call f0 to f2 and 3 calls fin. From 4 on no
        // comparison matches and step returns without doing anything.
        for (uint32_t f = 0; f <= options_.frames; ++f) {
            AbcLabel next = c.NewLabel();
            c.GetLocal(2).PushShort(int32_t(f)).IfNe(next).GetLocal0();
            c.CallPropVoid(f < options_.frames ? frameNames[f] : N("fin"), 0).ReturnVoid().Label(next);
        }
        c.ReturnVoid();
    }

    // The constructor: the dictionary, the loader bytes, then the frame listener.
    const uint32_t dictionary = Class("flash.utils", "Dictionary");
    AbcMethod ctor = b_.Method();
    {
        AbcCode& c = ctor.Code();
        c.GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
        c.GetLocal0().PushByte(0).SetProperty(N("frame")).GetLocal0().PushByte(0).SetProperty(N("hits"));
        // Gives violation a place to name before the first op sets one.
        c.GetLocal0().PushString("start").SetProperty(where_);
        c.GetLocal0().FindPropStrict(dictionary).PushTrue().ConstructProp(dictionary, 1).SetProperty(N("dict"));
        c.GetLocal0().GetLocal0().CallProperty(N("mkBytes"), 0).SetProperty(N("bytes"));
        // Registered last, so the fields the ops use are set before any frame runs. This is the
        // strong enterFrame listener on the root that Check allows for.
        c.GetLocal0().PushString("enterFrame").GetLocal0().GetProperty(N("step"));
        c.CallPropVoid(N("addEventListener"), 2).ReturnVoid();
    }

    const uint32_t object = Class("", "Object"), sprite = Class("flash.display", "Sprite");
    const uint32_t docName = N("SoakDoc");
    AbcClass doc = b_.Class(docName, sprite, ctor, b_.Method().WithBody());
    AbcTraits& traits = doc.Instance();
    // Declared without a type, so a slot reads as undefined until it is first set and can hold any
    // kind of object.
    for (uint32_t name : slotNames_)
        traits.Slot(name);
    for (uint32_t name : listenerNames_)
        traits.Slot(name);
    for (uint32_t name : timerNames_)
        traits.Slot(name);
    for (const char* name : {"bag", "dict", "bytes", "hits", "frame", "where"})
        traits.Slot(N(name));
    for (const auto& [name, method] : helperMethods_)
        traits.Method(name, method);
    // Relies on makers_ and makerMethods_ having been filled in step.
    for (uint32_t mode = 0; mode < makers_.size(); ++mode)
        traits.Method(makers_[mode], makerMethods_[mode]);
    for (uint32_t f = 0; f < options_.frames; ++f)
        traits.Method(frameNames[f], frameMethods[f]);
    traits.Method(N("fin"), fin).Method(N("step"), step);

    AbcMethod main = b_.Method();
    AbcCode& c = main.Code().GetLocal0().PushScope();
    // The global object stays at the bottom of the stack for InitProperty. Object and Sprite are
    // pushed as scopes for the class to capture, and the last GetLex supplies the base class that
    // NewClass takes.
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(sprite).PushScope().GetLex(sprite);
    c.NewClass(doc).PopScope().PopScope().InitProperty(docName).ReturnVoid();
    b_.Script(main).Traits().Class(docName, doc);

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", b_.Finish());
    // Character 0 stands for the main timeline, so the player makes a SoakDoc as the document
    // object.
    tags.SymbolClass({{0, "SoakDoc"}});
    tags.ShowFrame().End();
    MovieHeaderOptions header;
    header.frameRate = 30 << 8;
    // One frame is enough, since enterFrame goes on firing while the movie stays on it, and step
    // does the counting.
    header.frameCount = 1;

    SoakProgram program;
    program.movie = BuildMovieFile(header, tags);
    program.listing = std::move(listing_);
    // The extra one is the frame that runs fin.
    program.frames = options_.frames + 1;
    return program;
}

} // namespace

// Uses a new Writer for each call, so the result depends on the seed and the options alone.
SoakProgram WriteSoakProgram(uint64_t seed, const SoakOptions& options) {
    return Writer(seed, options).Write();
}

} // namespace Test
} // namespace Rediduduv
