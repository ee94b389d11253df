// A script machine with the flash.events classes loaded, stand-in display nodes that give
// dispatchers a parent chain, and listeners made of one native thunk bound to named tag objects
// so that a test sees which listener ran, in which phase and on which object.
#pragma once

#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventDispatcher.h"
#include "render/math/Matrix2x4.h"
#include "support/script/VMFixture.h"

namespace Rediduduv {
namespace Test {

// Runs events through script dispatchers laid over fake display nodes and turns each listener call
// into a text record. A chain is built first, then listeners are added by name. When one is
// called, the shared thunk looks up its tag and the event's current target in the fixture's maps,
// appends a record and runs the action stored under that name. Those maps are keyed by object
// address and hold no reference, so other values must keep named objects alive. The thunk finds
// its fixture through one static pointer, so one fixture at a time can record.
class FakeEventDisplayNode : public AS3::EventDisplayNode {
public:
    AS3::EventDisplayNode* GetDisplayParent() const override { return parent; }
    AS3::AS3Object* GetScriptObject() const override { return script; }
    void SetScriptAborted() override { aborted = true; }
    void RegisterForBroadcast(uint32_t code) override { broadcast.insert(code); }
    void RemoveFromBroadcast(uint32_t code) override { broadcast.erase(code); }
    void InvalidatePlayList() override { ++playListInvalidations; }
    bool GetWorldMatrix(Render::Matrix2x4* out) const override {
        // When hasWorld is false, the caller's matrix is left untouched.
        if (hasWorld)
            *out = world;
        return hasWorld;
    }

    FakeEventDisplayNode* parent = nullptr;
    AS3::AS3Object* script = nullptr; // not counted: the test holds it
    bool aborted = false;
    // A set, so registering a code twice leaves one entry and a single removal drops it.
    std::set<uint32_t> broadcast;
    int playListInvalidations = 0;
    bool hasWorld = false;
    Render::Matrix2x4 world;
};

// A dispatcher wrapping a display node, as the display classes will make them.
class FakeDisplayDispatcher : public AS3::EventDispatcher {
public:
    FakeDisplayDispatcher(AS3::InstanceTraits* traits, FakeEventDisplayNode* n)
        : EventDispatcher(traits), node(n) {}
    AS3::EventDisplayNode* GetDisplayNode() const override { return node; }
    // Not owned: the node must outlive its use through this dispatcher.
    FakeEventDisplayNode* node;
};

class FakeDisplayDispatcherTraits : public AS3::EventDispatcherInstanceTraits {
public:
    FakeDisplayDispatcherTraits(AS3::VM& vm, const AS3::NativeClassDesc& desc)
        : EventDispatcherInstanceTraits(vm, desc) {
        // The dispatcher adds a node pointer to its base, so the instance size must cover the
        // whole derived object before Make constructs one in an allocated block.
        SetInstanceSize(sizeof(FakeDisplayDispatcher));
    }
    // Builds the dispatcher in place and links both ways. The out value takes the new object's
    // reference, while node->script stays a bare pointer, so the caller must keep out for as long
    // as the node's script is used. The node must not be null.
    FakeDisplayDispatcher* Make(FakeEventDisplayNode* node, AS3::AS3Value& out) {
        void* block = AllocInstance();
        auto* d = ::new (block) FakeDisplayDispatcher(this, node);
        out.SetObjectNoAddRef(d);
        node->script = d;
        return d;
    }
};

class EventFixture : public VMFixture {
public:
    struct Call {
        std::string listener;
        std::string currentTarget;
        uint32_t phase;
    };

    EventFixture() {
        current_ = this;
        EXPECT_TRUE(AS3::LoadEventClasses(*vm));
    }
    ~EventFixture() override {
        listeners_.clear();
        tags_.clear();
        current_ = nullptr;
    }

    AS3::ClassTraits* Cls(const char* name) { return AS3::FindEventClass(*vm, name); }
    // The name must be that of a loaded class, since the lookup result is used unchecked.
    AS3::Class* ClassObject(const char* name) { return Cls(name)->GetInstanceTraits()->GetConstructor(); }

    // new Event(type, bubbles, cancelable) of a class of the package.
    AS3::AS3Value NewEvent(const char* type, bool bubbles = false, bool cancelable = false,
                           const char* cls = "Event") {
        // All three arguments are passed whatever the class, so cls needs a constructor that
        // accepts them.
        AS3::AS3Value args[3];
        args[0].SetString(Str(type));
        args[1].SetBool(bubbles);
        args[2].SetBool(cancelable);
        AS3::AS3Value out;
        EXPECT_TRUE(ClassObject(cls)->Construct(out, 3, args));
        return out;
    }
    AS3::Event* Ev(const AS3::AS3Value& v) { return AS3::Event::FromValue(v); }

    // A public method or property of a script value, called or read as script would.
    bool Invoke(const AS3::AS3Value& self, const char* name, std::vector<AS3::AS3Value> args,
                AS3::AS3Value& out) {
        AS3::PropRef ref;
        vm->FindPropertyBinding(self, Name(name), AS3::AS3Object::kModeCall, ref);
        AS3::AS3Value fn;
        // False covers both a name that can't be found or read and a call that fails; in the first
        // case out is not written.
        if (!ref.IsFound() || !ref.GetValue(*vm, fn, false))
            return false;
        return vm->CallFunction(fn, self, out, uint32_t(args.size()), args.empty() ? nullptr : args.data());
    }
    AS3::AS3Value Get(const AS3::AS3Value& self, const char* name) {
        AS3::AS3Value out;
        // The cast is unchecked, so self must hold a script object. A failed read marks the test
        // as failed but still returns the value.
        EXPECT_TRUE(static_cast<AS3::AS3Object*>(self.AsObject())->GetProperty(Name(name), out)) << name;
        return out;
    }
    std::string Text(const AS3::AS3Value& v) { return AS3::ValueToString(strings, v).ToCStr(); }

    AS3::EventDispatcher* NewDispatcher(AS3::AS3Value& out, uint32_t argc = 0,
                                        AS3::AS3Value* argv = nullptr) {
        EXPECT_TRUE(ClassObject("EventDispatcher")->Construct(out, argc, argv));
        return AS3::EventDispatcher::FromObject(out.AsObject());
    }
    // A chain of display dispatchers, outermost first; each is named for the listener records.
    void MakeChain(const std::vector<std::string>& names) {
        if (!displayTraits_)
            displayTraits_.Adopt(
                new FakeDisplayDispatcherTraits(*vm, *AS3::FindEventClassDesc("EventDispatcher")));
        for (const std::string& name : names) {
            auto node = std::make_unique<FakeEventDisplayNode>();
            // The parent is the last node made, even by an earlier call: MakeChain({"root",
            // "mid"}) followed by MakeChain({"leaf"}) puts leaf under mid.
            node->parent = nodes_.empty() ? nullptr : nodes_.back().get();
            AS3::AS3Value holder;
            displayTraits_->Make(node.get(), holder);
            names_[holder.AsObject()] = name;
            // This hold keeps the node's script pointer valid, so each name should be used for one
            // dispatcher.
            displays_[name] = holder;
            nodes_.push_back(std::move(node));
        }
    }
    AS3::EventDispatcher* D(const std::string& name) {
        // An unknown name throws from at() instead of giving null.
        return AS3::EventDispatcher::FromObject(displays_.at(name).AsObject());
    }
    FakeEventDisplayNode* NodeOf(const std::string& name) {
        return static_cast<FakeEventDisplayNode*>(D(name)->GetDisplayNode());
    }
    void SetName(const AS3::AS3Value& object, const std::string& name) { names_[object.AsObject()] = name; }

    // A listener: the recording thunk bound to a tag object of that name; action runs after the
    // call is recorded.
    AS3::AS3Value Listener(const std::string& name, std::function<void(AS3::Event*)> action = nullptr) {
        // One name maps to one function value, so asking again returns the same closure, as adding
        // and later removing a listener needs.
        auto it = listeners_.find(name);
        if (it == listeners_.end()) {
            AS3::AS3Value tag;
            EXPECT_TRUE(vm->GetBuiltinInstanceTraits(AS3::VM::kClassObject)->MakeInstance(tag));
            tags_[tag.AsObject()] = name;
            AS3::AS3Value fn;
            // The bound tag arrives as self in Record, which is how a single thunk tells listeners
            // apart.
            fn.SetThunkClosure(&kRecordDesc, tag.AsObject());
            it = listeners_.emplace(name, Entry{fn, tag}).first;
        }
        // An absent action leaves an earlier one in place, so Listener("a", f) followed by Add(d,
        // "x", "a") still runs f.
        if (action)
            actions_[name] = std::move(action);
        return it->second.function;
    }
    // Drops the fixture's hold on a listener (its registration may still hold it).
    void Forget(const std::string& name) {
        // The name must exist. The tag's address is read from the entry, so the entry itself is
        // erased last. If a registration still calls the listener afterwards, it is recorded as
        // "?" and runs no action.
        auto it = listeners_.find(name);
        tags_.erase(it->second.tag.AsObject());
        actions_.erase(name);
        listeners_.erase(it);
    }

    void Add(AS3::EventDispatcher* d, const char* type, const std::string& listener, bool capture = false,
             int32_t priority = 0, bool weak = false) {
        d->AddEventListener(Str(type), Listener(listener), capture, priority, weak);
    }

    std::vector<Call> calls;

private:
    struct Entry {
        AS3::AS3Value function;
        AS3::AS3Value tag;
    };

    static void Record(AS3::VM&, const AS3::AS3Value& self, AS3::AS3Value&, uint32_t argc,
                       AS3::AS3Value* argv) {
        EventFixture* f = current_;
        std::string name = f->tags_.count(self.AsObject()) ? f->tags_[self.AsObject()] : "?";
        AS3::Event* e = argc > 0 ? AS3::Event::FromValue(argv[0]) : nullptr;
        std::string target;
        // An empty target means no event or no current target; "?" means an object that was never
        // named.
        if (e && e->GetCurrentTarget())
            target = f->names_.count(e->GetCurrentTarget()) ? f->names_[e->GetCurrentTarget()] : "?";
        // Recorded before the action runs, so if a's action dispatches to b, calls reads a, then
        // b.
        f->calls.push_back({name, target, e ? e->GetEventPhase() : 0});
        auto action = f->actions_.find(name);
        if (action != f->actions_.end() && e)
            action->second(e);
    }
    static inline const AS3::NativeMethodDesc kRecordDesc = {
        Record, nullptr, "listener", nullptr, AS3::PackMethod(AS3::NativeMethodDesc::kMethod), nullptr};
    static inline EventFixture* current_ = nullptr;

    AS3::GCPtr<FakeDisplayDispatcherTraits> displayTraits_;
    // Held by pointer so that node addresses stay fixed as the vector grows; children and
    // dispatchers point at them. Members are destroyed in reverse order, so the holds in displays_
    // end before the nodes do.
    std::vector<std::unique_ptr<FakeEventDisplayNode>> nodes_;
    std::map<std::string, AS3::AS3Value> displays_;
    std::map<AS3::GCObject*, std::string> names_;
    std::map<AS3::GCObject*, std::string> tags_;
    std::map<std::string, Entry> listeners_;
    std::map<std::string, std::function<void(AS3::Event*)>> actions_;
};

} // namespace Test
} // namespace Rediduduv
