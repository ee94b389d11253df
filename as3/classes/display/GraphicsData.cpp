// The graphics-data classes and drawGraphicsData. Arrays and vectors are checked for their class
// before they are stored or replayed (TypeError 1034, null TypeError 2007), and a path whose
// vectors are missing makes them before it appends.
#include "as3/classes/display/GraphicsData.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "as3/classes/display/Graphics.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// A declared object variable's word without the machine's marks (bit 1 a namespace, bit 0 a
// collector tag).
GCObject* GdObject(GCObject* word) {
    // Clears bit 1 here and leaves bit 0 to UntagGCPointer, so a word holding only the mark 2 is
    // read as an empty field.
    return UntagGCPointer(reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t(2)));
}

// Gives back the field's reference. Only bit 1 is masked off: a collector tag in bit 0 stays on
// for ReleaseGCSlot. The word may be empty, as when GdStore fills a field for the first time.
void GdRelease(GCObject*& word) {
    GCObject* p = reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t(2));
    ReleaseGCSlot(p);
    // ReleaseGCSlot worked on the local copy p, so the field itself still has to be emptied, or it
    // would keep a pointer whose reference is gone.
    word = nullptr;
}

// Stores an object value (any other value stores null).
void GdStore(GCObject*& word, const AS3Value& v) {
    GCObject* p = v.IsObject() ? v.AsObject() : nullptr;
    // The new reference is taken before the old one is given back, because both may be the same
    // object. With one reference left, storing it again goes 1, 2, 1; in the other order the count
    // would reach 0 and p would dangle.
    if (p)
        p->AddRef();
    GdRelease(word);
    word = p;
}

// Makes word share the entry of text. The entry is used without a null check, so text must have
// one; the empty string from GetEmptyString is used that way too.
void GdStoreText(RIr::ASStringEntry*& word, const RIr::ASString& text) {
    RIr::ASStringEntry* entry = text.GetEntry();
    // Counted up before the old entry is released, for the same reason as in GdStore: text may
    // already be the one stored in word.
    entry->AddRef();
    RIr::ASString::ReleaseEntry(word);
    word = entry;
}

// The string made here is a temporary that lives to the end of the statement; GdStoreText has
// taken its own reference by then.
void GdStoreCText(VM& vm, RIr::ASStringEntry*& word, const char* text) {
    GdStoreText(word, vm.GetStringManager().CreateFromCString(text));
}

void GdReleaseText(RIr::ASStringEntry*& word) {
    RIr::ASString::ReleaseEntry(word);
    word = nullptr;
}

// Gives "" for an empty word, so strcmp can be called without a check. The ASString is a
// temporary, so the pointer is good only while word keeps the entry: use it at once and don't hold
// it across a store.
const char* GdTextIn(const RIr::ASStringEntry* word) {
    return word ? RIr::ASString(const_cast<RIr::ASStringEntry*>(word)).ToCStr() : "";
}

// Wraps a field as a value for the drawing calls, with the marks removed. An empty field becomes
// an explicit null, which DrawPath, for one, answers with TypeError 2007.
AS3Value GdValue(GCObject* word) {
    GCObject* p = GdObject(word);
    AS3Value v;
    if (p)
        v.SetObject(p);
    else
        v.SetNull();
    return v;
}

// The string counterpart of GdValue. The const_cast is needed because SetStringNode takes a
// non-const entry, while the replay code reads the fields through const objects.
AS3Value GdTextValue(const RIr::ASStringEntry* word) {
    AS3Value v;
    if (word)
        v.SetStringNode(const_cast<RIr::ASStringEntry*>(word));
    else
        v.SetNull();
    return v;
}

// Converts argument i to a string stored in word; false with the conversion's error pending.
bool GdReadText(VM& vm, const AS3Value& arg, RIr::ASStringEntry*& word) {
    // Converted into a local first, so a conversion that fails leaves the text already in word
    // untouched.
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!arg.ToString(text))
        return false;
    GdStoreText(word, text);
    return true;
}

// True when the stored text is one of the words; else ArgumentError 2008 (the text stays).
bool GdCheckWord(VM& vm, const RIr::ASStringEntry* word, std::initializer_list<const char*> words) {
    // The comparison is exact and minds case: "Linear" is refused where "linear" is listed.
    // Callers store the text first and check it after, so a refused word is what the field holds
    // when the error is raised.
    const char* text = GdTextIn(word);
    for (const char* w : words)
        if (strcmp(text, w) == 0)
            return true;
    vm.ThrowError(ErrorClass::kArgumentError, 2008);
    return false;
}

// False for a value that is no vector as well as for one of another element kind. Null is also
// false here, so GraphicsPath::Construct lets null and undefined through before asking.
bool GdIsVectorOf(const AS3Value& v, VectorKind kind) {
    VectorInstance* vec = VectorInstance::FromValue(v);
    return vec && vec->GetVectorKind() == kind;
}

} // namespace

GraphicsBitmapFill::~GraphicsBitmapFill() {
    GdRelease(bitmapData);
    GdRelease(matrix);
}

// Fields are written only for arguments that were passed; the rest keep their initial values. The
// bitmap and matrix are not checked for their class here: an object is stored as it is, and
// anything else stores null.
void GraphicsBitmapFill::Construct(VM&, uint32_t argc, AS3Value* argv) {
    // With five or more arguments no field is touched, and no error is raised here.
    if (argc > 4)
        return;
    if (argc >= 1)
        GdStore(bitmapData, argv[0]);
    if (argc >= 2)
        GdStore(matrix, argv[1]);
    if (argc >= 3)
        repeat = argv[2].ToBoolean() ? 1 : 0;
    if (argc >= 4)
        smooth = argv[3].ToBoolean() ? 1 : 0;
}

// Sets the default words before Construct runs, since Construct leaves a field alone when its
// argument is missing. They are made in the body because creating a string needs the VM's string
// manager.
GraphicsGradientFill::GraphicsGradientFill(InstanceTraits* traits) : Instance(traits) {
    VM& vm = traits->GetVM();
    GdStoreCText(vm, interpolationMethod, "rgb");
    GdStoreCText(vm, spreadMethod, "pad");
    GdStoreCText(vm, type, "linear");
}

GraphicsGradientFill::~GraphicsGradientFill() {
    GdRelease(alphas);
    GdRelease(colors);
    GdRelease(matrix);
    GdRelease(ratios);
    GdReleaseText(interpolationMethod);
    GdReleaseText(spreadMethod);
    GdReleaseText(type);
}

// Takes the arguments from left to right and stops at the first bad one with its error pending.
// Fields already written keep their new values: a bad spread method leaves type, the arrays and
// the matrix stored.
void GraphicsGradientFill::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    if (argc >= 1 && (!GdReadText(vm, argv[0], type) || !GdCheckWord(vm, type, {"linear", "radial"})))
        return;
    // Argument i belongs to arrays[i - 1], so argv[1] is colors, argv[2] alphas and argv[3]
    // ratios. The order is that of the script arguments, not of the member table.
    GCObject** arrays[] = {&colors, &alphas, &ratios};
    for (uint32_t i = 1; i < 4 && i < argc; ++i) {
        // Null and undefined pass the check and are stored as null; only a value that is present
        // and not an Array is refused.
        if (!argv[i].IsNullOrUndefined() && !ArrayInstance::FromValue(argv[i])) {
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        GdStore(*arrays[i - 1], argv[i]);
    }
    if (argc >= 5)
        GdStore(matrix, argv[4]);
    if (argc >= 6 && (!GdReadText(vm, argv[5], spreadMethod) ||
                      !GdCheckWord(vm, spreadMethod, {"pad", "reflect", "repeat"})))
        return;
    if (argc >= 7 && (!GdReadText(vm, argv[6], interpolationMethod) ||
                      !GdCheckWord(vm, interpolationMethod, {"rgb", "linearRGB"})))
        return;
    if (argc >= 8 && !argv[7].ToNumber(focalPointRatio))
        return;
}

// Only the winding gets a default. The two vectors are not made here but by Append, when it finds
// them missing.
GraphicsPath::GraphicsPath(InstanceTraits* traits) : Instance(traits) {
    GdStoreCText(traits->GetVM(), winding, "evenOdd");
}

GraphicsPath::~GraphicsPath() {
    GdRelease(commands);
    GdRelease(data);
    GdReleaseText(winding);
}

void GraphicsPath::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    // Tested before anything is stored, so a call with too many arguments changes no field.
    if (argc >= 4) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    // The two tables run in parallel: index 0 is commands with int elements, index 1 is data with
    // Number elements.
    const VectorKind kinds[] = {VectorKind::kInt, VectorKind::kDouble};
    GCObject** vectors[] = {&commands, &data};
    for (uint32_t i = 0; i < 2 && i < argc; ++i) {
        if (!argv[i].IsNullOrUndefined() && !GdIsVectorOf(argv[i], kinds[i])) {
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        GdStore(*vectors[i], argv[i]);
    }
    // This is the last step, so the result of the check needs no test; a wrong word just leaves
    // ArgumentError 2008 pending.
    if (argc >= 3 && GdReadText(vm, argv[2], winding))
        GdCheckWord(vm, winding, {"evenOdd", "nonZero"});
}

// Adds one command and its coordinates. Both vectors are made sure of before the first push. For
// curveTo(1, 2, 3, 4) the value 3 goes on commands and then 1, 2, 3, 4 on data. False means a
// vector could not be made or a push was refused.
bool GraphicsPath::Append(VM& vm, int32_t command, const double* values, uint32_t count) {
    const struct {
        GCObject** word;
        const char* className;
    } vectors[] = {{&commands, "Vector.<int>"}, {&data, "Vector.<Number>"}};
    for (const auto& v : vectors) {
        // A vector that is already there is kept, so commands added earlier survive. If making the
        // second one fails, the first stays in the path, empty.
        if (GdObject(*v.word))
            continue;
        GCPtr<AS3Object> made;
        if (!vm.ConstructByClassName(made, v.className, 0, nullptr))
            return false;
        // The field takes its own reference here; the one in made ends with this turn of the loop.
        GdStore(*v.word, AS3Value(static_cast<GCObject*>(made.Get())));
    }
    // A fixed vector refuses its push (RangeError 1126); the following pushes are still tried
    // and the first refusal stays pending.
    bool saved = false;
    ErrorClass savedClass = ErrorClass::kError;
    int32_t savedNumber = 0;
    AS3Value savedValue;
    // Pushes one value and records the first error. The pending error is cleared after each
    // refusal, as otherwise the next push would find the old one and take it for its own. Errors
    // after the first are dropped.
    auto push = [&](VectorInstance* v, const AS3Value& value) {
        if ((v->CheckNotFixed() && v->Append(value)) || !vm.IsExceptionPending())
            return;
        if (!saved) {
            saved = true;
            savedClass = vm.GetPendingErrorClass();
            savedNumber = vm.GetPendingErrorNumber();
            savedValue = vm.GetPendingException();
        }
        vm.ClearException();
    };
    AS3Value value;
    // If the field holds something that is not a vector, FromValue gives null and the push is
    // skipped without an error.
    if (VectorInstance* c = VectorInstance::FromValue(GdValue(commands))) {
        value.SetInt(command);
        push(c, value);
    }
    if (VectorInstance* d = VectorInstance::FromValue(GdValue(data))) {
        for (uint32_t i = 0; i < count; ++i) {
            value.SetNumber(values[i]);
            push(d, value);
        }
    }
    // Puts the first refusal back as the pending error, since push had cleared it to let the later
    // values be tried.
    if (saved)
        vm.RestorePendingException(savedClass, savedNumber, savedValue);
    return !saved;
}

// Both fields are set before the arguments are read, so missing ones mean colour 0 at alpha 1.0.
// If the colour can't be converted, alpha is not read and stays 1.0.
void GraphicsSolidFill::Construct(VM&, uint32_t argc, AS3Value* argv) {
    color = 0;
    alpha = 1.0;
    if (argc >= 1 && !argv[0].ToUInt32(color))
        return;
    if (argc >= 2)
        argv[1].ToNumber(alpha);
}

// Thickness starts as NaN, not 0, and ReplayStroke passes it to LineStyle as it is when script
// never sets it.
GraphicsStroke::GraphicsStroke(InstanceTraits* traits) : Instance(traits), thickness(NAN) {
    VM& vm = traits->GetVM();
    GdStoreCText(vm, caps, "none");
    GdStoreCText(vm, joints, "round");
    GdStoreCText(vm, scaleMode, "normal");
}

GraphicsStroke::~GraphicsStroke() {
    GdReleaseText(caps);
    GdRelease(fill);
    GdReleaseText(joints);
    GdReleaseText(scaleMode);
}

// The fill is the last argument and is stored only after the others were accepted. An error
// earlier on therefore leaves the fill as it was, while fields before the bad argument already
// have their new values.
void GraphicsStroke::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    if (argc >= 1 && !argv[0].ToNumber(thickness))
        return;
    if (argc >= 2)
        pixelHinting = argv[1].ToBoolean() ? 1 : 0;
    if (argc >= 3 && (!GdReadText(vm, argv[2], scaleMode) ||
                      !GdCheckWord(vm, scaleMode, {"normal", "none", "vertical", "horizontal"})))
        return;
    if (argc >= 4 && (!GdReadText(vm, argv[3], caps) || !GdCheckWord(vm, caps, {"none", "round", "square"})))
        return;
    if (argc >= 5 &&
        (!GdReadText(vm, argv[4], joints) || !GdCheckWord(vm, joints, {"bevel", "miter", "round"})))
        return;
    if (argc >= 6 && !argv[5].ToNumber(miterLimit))
        return;
    if (argc >= 7)
        GdStore(fill, argv[6]);
}

namespace {

// Null when the value is not an object, is null or is of another class. The replay code uses it to
// choose a branch, and PathSelf uses it to check the receiver.
template <class T> T* GdAs(const AS3Value& v) {
    return v.IsObject() && v.AsObject() ? dynamic_cast<T*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
}

// The eight gradient arguments of a gradient fill's fields.
void GdGradientArgs(const GraphicsGradientFill& f, AS3Value (&args)[8]) {
    args[0] = GdTextValue(f.type);
    args[1] = GdValue(f.colors);
    args[2] = GdValue(f.alphas);
    args[3] = GdValue(f.ratios);
    args[4] = GdValue(f.matrix);
    args[5] = GdTextValue(f.spreadMethod);
    args[6] = GdTextValue(f.interpolationMethod);
    args[7].SetNumber(f.focalPointRatio);
}

// The class of the fill decides which drawing call is made. With a null fill or an object of
// another class no branch is taken, and nothing is drawn or raised.
void ReplayStroke(VM& vm, GraphicsInstance& g, const GraphicsStroke& stroke) {
    const AS3Value fill = GdValue(stroke.fill);
    if (GdAs<GraphicsBitmapFill>(fill)) {
        Log::LogMessageById(&kLogTypeScriptWarning,
                            "The method GraphicsStroke w/GraphicsBitmapFill is not implemented\n");
    } else if (const auto* gradient = GdAs<GraphicsGradientFill>(fill)) {
        AS3Value args[8];
        GdGradientArgs(*gradient, args);
        g.GradientFill(vm, 8, args, true);
    } else if (const auto* solid = GdAs<GraphicsSolidFill>(fill)) {
        AS3Value args[8];
        // Colour and alpha come from the fill, the rest from the stroke. LineStyle takes them by
        // position, with colour and alpha between thickness and pixel hinting, unlike the stroke's
        // own constructor.
        args[0].SetNumber(stroke.thickness);
        args[1].SetUInt(solid->color);
        args[2].SetNumber(solid->alpha);
        args[3].SetBool(stroke.pixelHinting != 0);
        args[4] = GdTextValue(stroke.scaleMode);
        args[5] = GdTextValue(stroke.caps);
        args[6] = GdTextValue(stroke.joints);
        args[7].SetNumber(stroke.miterLimit);
        g.LineStyle(vm, 8, args);
    }
}

// Replays one element; answers whether it leaves a fill open (-1: no change).
int ReplayElement(VM& vm, GraphicsInstance& g, const AS3Value& e) {
    if (const auto* f = GdAs<GraphicsBitmapFill>(e)) {
        g.BeginBitmapFill(vm, GdValue(f->bitmapData), GdValue(f->matrix), f->repeat != 0, f->smooth != 0);
        return 1;
    }
    if (GdAs<GraphicsEndFill>(e)) {
        g.EndFill();
        return 0;
    }
    if (const auto* f = GdAs<GraphicsGradientFill>(e)) {
        AS3Value args[8];
        GdGradientArgs(*f, args);
        g.GradientFill(vm, 8, args, false);
        return 1;
    }
    if (const auto* p = GdAs<GraphicsPath>(e)) {
        g.DrawPath(vm, GdValue(p->commands), GdValue(p->data));
        return 1;
    }
    if (const auto* f = GdAs<GraphicsSolidFill>(e)) {
        g.BeginFill(f->color, f->alpha);
        return 1;
    }
    if (const auto* s = GdAs<GraphicsStroke>(e))
        ReplayStroke(vm, g, *s);
    // Reached for strokes, and also for null and objects of other classes, which are passed over
    // without an error.
    return -1;
}

} // namespace

// Null is tested before the class, so it gives 2007 and not 1034. Only a vector with object
// elements is accepted; one of int or Number is refused before anything is drawn.
void DrawGraphicsData(VM& vm, GraphicsInstance& g, const AS3Value& vectorValue) {
    if (vectorValue.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    VectorInstance* vector = VectorInstance::FromValue(vectorValue);
    if (!vector || vector->GetVectorKind() != VectorKind::kObject) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    const uint32_t length = vector->GetLength();
    if (length == 0)
        return;
    // Keeps the vector alive through the loop, even if a call made for an element drops the last
    // other reference to it.
    GCPtr<> hold(vector);
    bool fillOpen = false;
    // The first error stays pending; the elements after it are still replayed.
    bool saved = false;
    ErrorClass savedClass = ErrorClass::kError;
    int32_t savedNumber = 0;
    AS3Value savedValue;
    AS3Value element;
    // Two bounds, because the vector may change during the replay. Elements added later are not
    // visited, and a vector cut from 5 to 3 ends the loop at i = 3 instead of reading past its
    // end.
    for (uint32_t i = 0; i < length && i < vector->GetLength(); ++i) {
        vector->GetAt(i, element);
        const int open = ReplayElement(vm, g, element);
        // An answer of -1 keeps the state. Fill, path, stroke gives 1, 1, -1 and ends open; fill,
        // path, end fill gives 1, 1, 0 and ends closed.
        if (open >= 0)
            fillOpen = open != 0;
        if (vm.IsExceptionPending()) {
            if (!saved) {
                saved = true;
                savedClass = vm.GetPendingErrorClass();
                savedNumber = vm.GetPendingErrorNumber();
                savedValue = vm.GetPendingException();
            }
            // Cleared so that the next element starts without a pending error and an error found
            // after it is really its own.
            vm.ClearException();
        }
    }
    // Closes a fill the elements left open, so it does not run on into later drawing. This comes
    // before the saved error is restored, so EndFill runs with none pending.
    if (fillOpen)
        g.EndFill();
    if (saved)
        vm.RestorePendingException(savedClass, savedNumber, savedValue);
}

namespace {

// One factory for the six data classes; only the instance type T differs. Its address goes into
// the class descriptors at the end.
template <class T> ClassTraits* MakeDataClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, NativeInstanceTraits<T, NativeConstructor::kVMArgs>>(vm, desc);
}

// Checks the receiver for the path thunks. Null means TypeError 1034 is pending, and the thunk
// must return without touching anything.
GraphicsPath* PathSelf(VM& vm, const AS3Value& self) {
    GraphicsPath* p = GdAs<GraphicsPath>(self);
    if (!p)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return p;
}

void PathGetWinding(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (GraphicsPath* p = PathSelf(vm, self))
        result = GdTextValue(p->winding);
}

// Converts and checks before it stores, so a refused word leaves the old winding in place. The
// constructor works the other way round and raises 2008 where this raises 2015.
void PathSetWinding(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    GraphicsPath* p = PathSelf(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!p || !argv[0].ToString(text))
        return;
    if (strcmp(text.ToCStr(), "evenOdd") != 0 && strcmp(text.ToCStr(), "nonZero") != 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 2015);
        return;
    }
    GdStoreText(p->winding, text);
}

// A path method appending Command with its N Number arguments in the order given.
template <int32_t Command, uint32_t N>
void PathAppend(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    GraphicsPath* p = PathSelf(vm, self);
    if (!p)
        return;
    double values[N];
    // The arguments are converted before any is appended, so if the fourth argument of curveTo
    // fails, neither vector has grown. An argument that was not passed is NaN.
    for (uint32_t i = 0; i < N; ++i) {
        values[i] = NAN;
        if (i < argc && !argv[i].ToNumber(values[i]))
            return;
    }
    p->Append(vm, Command, values, N);
}

// The second value is capped at 7 while the third is not: 6 gives 6 and 6, but 8 would give 7 and
// 8. The methods below need at most 6, so the cap is not reached.
constexpr uint32_t GdCall(uint32_t n) {
    return PackMethod(NativeMethodDesc::kMethod, n > 7 ? 7 : n, n);
}

#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
// The first template number is the command stored in the path and the second is how many
// coordinates go with it. The extra parentheses keep the comma in PathAppend<1, 2> from splitting
// the macro's arguments.
const NativeMethodDesc kPathMethods[] = {
    RD_M(PathGetWinding, "winding", PackMethod(NativeMethodDesc::kGetter, 0, 0)),
    RD_M(PathSetWinding, "winding", PackMethod(NativeMethodDesc::kSetter, 1, 1)),
    RD_M((PathAppend<1, 2>), "moveTo", GdCall(2)),
    RD_M((PathAppend<2, 2>), "lineTo", GdCall(2)),
    RD_M((PathAppend<3, 4>), "curveTo", GdCall(4)),
    RD_M((PathAppend<4, 2>), "wideMoveTo", GdCall(2)),
    RD_M((PathAppend<5, 2>), "wideLineTo", GdCall(2)),
    RD_M((PathAppend<6, 6>), "cubicCurveTo", GdCall(6)),
};
#undef RD_M

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define RD_F(type, field, bind)                                                                              \
    { #field, nullptr, PackMember(uint32_t(offsetof(type, field)), bind) }
const NativeMemberDesc kBitmapFillMembers[] = {
    RD_F(GraphicsBitmapFill, bitmapData, kBindObject),
    RD_F(GraphicsBitmapFill, matrix, kBindObject),
    RD_F(GraphicsBitmapFill, repeat, kBindBoolean),
    RD_F(GraphicsBitmapFill, smooth, kBindBoolean),
};
const NativeMemberDesc kGradientFillMembers[] = {
    RD_F(GraphicsGradientFill, alphas, kBindObject),
    RD_F(GraphicsGradientFill, colors, kBindObject),
    RD_F(GraphicsGradientFill, focalPointRatio, kBindNumber),
    RD_F(GraphicsGradientFill, interpolationMethod, kBindString),
    RD_F(GraphicsGradientFill, matrix, kBindObject),
    RD_F(GraphicsGradientFill, ratios, kBindObject),
    RD_F(GraphicsGradientFill, spreadMethod, kBindString),
    RD_F(GraphicsGradientFill, type, kBindString),
};
// The winding is not listed here because it has a getter and a setter in kPathMethods, which is
// where an assigned word gets checked.
const NativeMemberDesc kPathMembers[] = {
    RD_F(GraphicsPath, commands, kBindObject),
    RD_F(GraphicsPath, data, kBindObject),
};
const NativeMemberDesc kSolidFillMembers[] = {
    RD_F(GraphicsSolidFill, alpha, kBindNumber),
    RD_F(GraphicsSolidFill, color, kBindUInt),
};
const NativeMemberDesc kStrokeMembers[] = {
    RD_F(GraphicsStroke, caps, kBindString),          RD_F(GraphicsStroke, fill, kBindObject),
    RD_F(GraphicsStroke, joints, kBindString),        RD_F(GraphicsStroke, miterLimit, kBindNumber),
    RD_F(GraphicsStroke, pixelHinting, kBindBoolean), RD_F(GraphicsStroke, scaleMode, kBindString),
    RD_F(GraphicsStroke, thickness, kBindNumber),
};
#undef RD_F
#pragma GCC diagnostic pop

// An interface has no base type, no methods or members counted here and no interfaces of its own,
// so only the name varies.
#define RD_IFACE(var, name)                                                                                  \
    const NativeTypeDesc var = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagInterface,               \
                                uint16_t(sizeof(Instance)),                                                  \
                                0,                                                                           \
                                0,                                                                           \
                                0,                                                                           \
                                0,                                                                           \
                                0,                                                                           \
                                name,                                                                        \
                                "flash.display",                                                             \
                                nullptr,                                                                     \
                                kToplevelNoInterfaces};
RD_IFACE(kIGraphicsDataType, "IGraphicsData")
RD_IFACE(kIGraphicsFillType, "IGraphicsFill")
RD_IFACE(kIGraphicsPathType, "IGraphicsPath")
#undef RD_IFACE

const NativeTypeDesc* const kFillInterfaces[] = {&kIGraphicsFillType, &kIGraphicsDataType, nullptr};
// The list carries no length; the null at the end marks where it stops.
const NativeTypeDesc* const kPathInterfaces[] = {&kIGraphicsPathType, &kIGraphicsDataType, nullptr};

// M and F are the method and member counts. They are passed as template arguments taken from the
// tables, so a new row is counted without editing a number.
template <size_t M, size_t F>
constexpr NativeTypeDesc GdType(const char* name, uint16_t size, const NativeTypeDesc* const* interfaces) {
    return {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
            size,
            0,
            0,
            uint16_t(M),
            uint16_t(F),
            0,
            name,
            "flash.display",
            &kObjectClassType,
            interfaces};
}

constexpr size_t kPathMethodCount = sizeof kPathMethods / sizeof kPathMethods[0];
// Takes the array by reference, so passing a plain pointer fails to compile instead of giving a
// wrong count.
template <class T, size_t N> constexpr size_t GdCountOf(const T (&)[N]) {
    return N;
}

const NativeTypeDesc kBitmapFillType = GdType<0, GdCountOf(kBitmapFillMembers)>(
    "GraphicsBitmapFill", sizeof(GraphicsBitmapFill), kFillInterfaces);
// Both counts are 0, in step with the null method and member tables in kGraphicsEndFillClassDesc.
const NativeTypeDesc kEndFillType = GdType<0, 0>("GraphicsEndFill", sizeof(GraphicsEndFill), kFillInterfaces);
const NativeTypeDesc kGradientFillType = GdType<0, GdCountOf(kGradientFillMembers)>(
    "GraphicsGradientFill", sizeof(GraphicsGradientFill), kFillInterfaces);
const NativeTypeDesc kPathType =
    GdType<kPathMethodCount, GdCountOf(kPathMembers)>("GraphicsPath", sizeof(GraphicsPath), kPathInterfaces);
const NativeTypeDesc kSolidFillType =
    GdType<0, GdCountOf(kSolidFillMembers)>("GraphicsSolidFill", sizeof(GraphicsSolidFill), kFillInterfaces);
const NativeTypeDesc kStrokeType =
    GdType<0, GdCountOf(kStrokeMembers)>("GraphicsStroke", sizeof(GraphicsStroke), kPathInterfaces);

// Unlike MakeDataClass it names no instance traits, as an interface has no native object of its
// own to build.
ClassTraits* MakeInterfaceClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

// Written out in full because RD_IFACE is already undefined here, and placed outside the unnamed
// namespace, unlike the three interface types above.
const NativeTypeDesc kIBitmapDrawableType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagInterface,
                                             uint16_t(sizeof(Instance)),
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             "IBitmapDrawable",
                                             "flash.display",
                                             nullptr,
                                             kToplevelNoInterfaces};

// Ties a type to its factory and tables. The table given here must be the one whose length was
// counted into the type, since the descriptor itself carries no count.
const NativeClassDesc kGraphicsBitmapFillClassDesc = {
    &kBitmapFillType, MakeDataClass<GraphicsBitmapFill>, nullptr, nullptr, nullptr, kBitmapFillMembers};
const NativeClassDesc kGraphicsEndFillClassDesc = {
    &kEndFillType, MakeDataClass<GraphicsEndFill>, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kGraphicsGradientFillClassDesc = {
    &kGradientFillType, MakeDataClass<GraphicsGradientFill>, nullptr, nullptr, nullptr, kGradientFillMembers};
// The only descriptor here with a method table, which stands before the member table. The other
// data classes are plain fields, or nothing at all.
const NativeClassDesc kGraphicsPathClassDesc = {
    &kPathType, MakeDataClass<GraphicsPath>, nullptr, nullptr, kPathMethods, kPathMembers};
const NativeClassDesc kGraphicsSolidFillClassDesc = {
    &kSolidFillType, MakeDataClass<GraphicsSolidFill>, nullptr, nullptr, nullptr, kSolidFillMembers};
const NativeClassDesc kGraphicsStrokeClassDesc = {
    &kStrokeType, MakeDataClass<GraphicsStroke>, nullptr, nullptr, nullptr, kStrokeMembers};
const NativeClassDesc kIGraphicsDataClassDesc = {
    &kIGraphicsDataType, MakeInterfaceClass, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kIGraphicsFillClassDesc = {
    &kIGraphicsFillType, MakeInterfaceClass, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kIGraphicsPathClassDesc = {
    &kIGraphicsPathType, MakeInterfaceClass, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kIBitmapDrawableClassDesc = {
    &kIBitmapDrawableType, MakeInterfaceClass, nullptr, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
