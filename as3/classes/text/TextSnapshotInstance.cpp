// TextSnapshot: the members over the snapshot data; every range covers at least one character,
// run information comes as plain objects with single-precision products.
#include "as3/classes/text/TextSnapshotInstance.h"

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/NativeClass.h"
#include "render/font/Font.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/text/StaticTextCharacter.h"

namespace Rediduduv {
namespace AS3 {

// Null for anything but a live TextSnapshot object, which is how SnapDataOf recognises a wrong
// receiver.
TextSnapshotInstance* TextSnapshotInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<TextSnapshotInstance*>(static_cast<AS3Object*>(value.AsObject()));
}

// The script object is constructed without arguments and filled afterwards from native code. A
// null container is allowed and leaves the snapshot data as constructed.
TextSnapshotInstance* TextSnapshotInstance::Create(VM& vm, const RIr::DisplayObjContainer* container,
                                                   AS3Value& out) {
    GCPtr<AS3Object> made;
    if (!vm.ConstructByClassName(made, "flash.text.TextSnapshot", 0, nullptr) || !made)
        return nullptr;
    out.SetObject(made);
    TextSnapshotInstance* snapshot = FromValue(out);
    if (snapshot && container)
        container->FillTextSnapshot(&snapshot->GetData());
    return snapshot;
}

namespace {

class TextSnapshotTraits : public InstanceTraits {
public:
    TextSnapshotTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The object is built in place in the block from AllocInstance, and its first reference is
        // handed to out without adding another.
        out.SetObjectNoAddRef(::new (block) TextSnapshotInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<TextSnapshotInstance>(layout, out);
    }
};

// Script entry points below fetch their data here first. A receiver of another type raises
// TypeError 1034 and gives null, on which they return with result untouched.
RIr::StaticTextSnapshotData* SnapDataOf(VM& vm, const AS3Value& self) {
    TextSnapshotInstance* s = TextSnapshotInstance::FromValue(self);
    if (!s) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return nullptr;
    }
    return &s->GetData();
}

// An int argument (0 when absent); false with the conversion's exception pending.
bool SnapIntArg(uint32_t argc, AS3Value* argv, uint32_t i, int64_t& out) {
    // The value is converted as a 32-bit int and then widened with its sign. That leaves room for
    // begin + 1 in SnapRangeEnd even when begin is 2147483647.
    int32_t v = 0;
    if (i < argc && !argv[i].ToInt32(v))
        return false;
    out = v;
    return true;
}

// Indices go to the snapshot as the unsigned forms of the script ints: a negative one lies past
// every text and so matches nothing.
uint64_t SnapIndex(int64_t v) { return uint64_t(v); }
// The end of a range covering at least one character.
int64_t SnapRangeEnd(int64_t begin, int64_t end) { return end > begin ? end : begin + 1; }

// The length is passed along with the characters, so the new string does not depend on finding a
// terminator.
void SnapSetText(VM& vm, AS3Value& result, const String& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.ToCStr(), text.GetSize()));
}

void SnapCharCount(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self))
        result.SetInt(int32_t(d->GetCharCount()));
}

void SnapFindText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    int64_t begin = 0;
    if (!d || !SnapIntArg(argc, argv, 0, begin))
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // A string is taken as it is and other values go through ToString, which may fail and end the
    // call. Null and undefined skip both and search for the empty string. Reading argv[1] and
    // argv[2] without looking at argc relies on the fixed count of three in the method table.
    if (!argv[1].IsNullOrUndefined() && !(argv[1].IsString() ? (argv[1].AsString(text), true) : argv[1].ToString(text)))
        return;
    const bool caseSensitive = argv[2].ToBoolean();
    result.SetInt(int32_t(d->FindText(SnapIndex(begin), text.ToCStr(), caseSensitive)));
}

void SnapGetSelected(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    int64_t begin = 0, end = 0;
    if (!d || !SnapIntArg(argc, argv, 0, begin) || !SnapIntArg(argc, argv, 1, end))
        return;
    // The end is widened on signed values before either index becomes unsigned. Begin 4 with end 4
    // or end 2 both ask about 4 to 5, while end 9 is kept.
    result.SetBool(d->IsSelected(SnapIndex(begin), SnapIndex(SnapRangeEnd(begin, end))));
}

void SnapGetSelectedText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self))
        SnapSetText(vm, result, d->GetSelectedText(argc > 0 && argv[0].ToBoolean()));
}

void SnapGetText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    int64_t begin = 0, end = 0;
    if (!d || !SnapIntArg(argc, argv, 0, begin) || !SnapIntArg(argc, argv, 1, end))
        return;
    // The third argument is optional in the method table, so argc is checked before it is read and
    // its absence means false.
    SnapSetText(vm, result, d->GetSubString(SnapIndex(begin), SnapIndex(SnapRangeEnd(begin, end)), argc > 2 && argv[2].ToBoolean()));
}

// Each reported character becomes a plain object pushed onto the array.
class SnapRunInfoCollector : public RIr::StaticTextRunVisitor {
public:
    SnapRunInfoCollector(VM& vm, ArrayInstance& array) : vm_(vm), array_(array) {}

    // Called back by GetTextRunInfo. Once failed_ is set, later calls return at once, so the array
    // keeps what was gathered up to then.
    void OnRun(const RIr::StaticTextRunInfo& info) override {
        if (failed_)
            return;
        AS3Value object;
        Class* objectClass = vm_.GetObjectClass();
        if (!objectClass || !objectClass->Construct(object, 0, nullptr) || !object.IsObject()) {
            failed_ = true;
            return;
        }
        auto* o = static_cast<AS3Object*>(object.AsObject());
        // Lengths in the snapshot are twentieths of a pixel: 240 * 0.05 gives 12. The product is
        // taken in float and widened afterwards, so scripts see single-precision rounding; doing
        // it in double would change the reported digits.
        constexpr float k = 0.05f;
        const Render::Matrix2x4& m = info.matrix;
        const Render::RectF& r = info.bounds;
        AS3Value v;
        v.SetUInt(uint32_t(info.indexInRun));
        Set(o, "indexInRun", v);
        v.SetBool(info.selected);
        Set(o, "selected", v);
        // A character without a font, or a font without a name, reports an empty string and not
        // null.
        const char* fontName = info.font ? info.font->GetName() : nullptr;
        v.SetString(vm_.GetStringManager().CreateCopyFromCString(fontName ? fontName : ""));
        Set(o, "font", v);
        // Passing through float is exact for integers up to 16777216, which covers a 24-bit
        // colour; larger values may be rounded. The size on the next line is not scaled by k.
        SetNumber(o, "color", double(float(info.color)));
        SetNumber(o, "height", double(info.size));
        // The first index of M is the row, so b comes from M[1][0] and c from M[0][1], while the
        // translation sits in column 3. All six values are scaled by k, the a to d terms included.
        SetNumber(o, "matrix_a", double(m.M[0][0] * k));
        SetNumber(o, "matrix_b", double(m.M[1][0] * k));
        SetNumber(o, "matrix_c", double(m.M[0][1] * k));
        SetNumber(o, "matrix_d", double(m.M[1][1] * k));
        SetNumber(o, "matrix_tx", double(m.M[0][3] * k));
        SetNumber(o, "matrix_ty", double(m.M[1][3] * k));
        // The corners run around the rectangle starting at x1, y2. Bounds from 0, 0 to 200, 400
        // give (0, 20), (10, 20), (10, 0) and (0, 0).
        SetNumber(o, "corner0x", double(r.x1 * k));
        SetNumber(o, "corner0y", double(r.y2 * k));
        SetNumber(o, "corner1x", double(r.x2 * k));
        SetNumber(o, "corner1y", double(r.y2 * k));
        SetNumber(o, "corner2x", double(r.x2 * k));
        SetNumber(o, "corner2y", double(r.y1 * k));
        SetNumber(o, "corner3x", double(r.x1 * k));
        SetNumber(o, "corner3y", double(r.y1 * k));
        // The push happens even if one of the properties above could not be set; failed_ then
        // stops only the characters that follow.
        if (!array_.GetStore().PushBack(object))
            failed_ = true;
    }

private:
    // The name is looked up in the public namespace, so scripts read these as ordinary properties.
    // A failure is only recorded, which lets OnRun stay a flat list of calls.
    void Set(AS3Object* o, const char* name, const AS3Value& v) {
        AS3Value key;
        key.SetString(vm_.GetStringManager().CreateCopyFromCString(name));
        Multiname mn = Multiname::FromValue(vm_.GetPublicNamespace(), key);
        if (!o->SetProperty(mn, v))
            failed_ = true;
    }
    void SetNumber(AS3Object* o, const char* name, double d) {
        AS3Value v;
        v.SetNumber(d);
        Set(o, name, v);
    }

    VM& vm_;
    ArrayInstance& array_;
    bool failed_ = false;
};

void SnapGetTextRunInfo(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    int64_t begin = 0, end = 0;
    if (!d || !SnapIntArg(argc, argv, 0, begin) || !SnapIntArg(argc, argv, 1, end))
        return;
    // The array is made in result before the visit begins, so objects are added to the very array
    // the script receives, and a visit that stops early still returns it.
    ArrayInstance* array = NewArray(vm, result);
    if (!array)
        return;
    SnapRunInfoCollector collector(vm, *array);
    d->GetTextRunInfo(&collector, SnapIndex(begin), SnapIndex(end));
}

void SnapHitTestTextNearPos(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    if (!d)
        return;
    double xyd[3] = {0, 0, 0};
    // An omitted third argument leaves 0. A failed conversion returns before the hit test, with
    // its exception pending and result unset.
    for (uint32_t i = 0; i < argc && i < 3; ++i)
        if (!argv[i].ToNumber(xyd[i]))
            return;
    // Pixels become twentieths, the inverse of the factor in OnRun: 12.5 turns into 250. The
    // product is taken in double and only then narrowed to float.
    result.SetNumber(double(d->HitTestTextNearPos(float(xyd[0] * 20.0), float(xyd[1] * 20.0), float(xyd[2] * 20.0))));
}

void SnapSetSelectColor(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    uint32_t color = 0xFFFF00;
    if (!d || (argc > 0 && !argv[0].ToUInt32(color)))
        return;
    // The top byte is forced to FF whatever the script passed, so the default 0xFFFF00 is stored
    // as 0xFFFFFF00.
    d->SetSelectColor(color | 0xFF000000u);
}

void SnapSetSelected(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::StaticTextSnapshotData* d = SnapDataOf(vm, self);
    int64_t begin = 0, end = 0;
    if (!d || !SnapIntArg(argc, argv, 0, begin) || !SnapIntArg(argc, argv, 1, end))
        return;
    // The flag is read without an argc check because the table below asks for exactly three
    // arguments.
    d->SetSelected(SnapIndex(begin), SnapIndex(SnapRangeEnd(begin, end)), argv[2].ToBoolean());
}

constexpr uint32_t SnapMethod(uint32_t lo, uint32_t hi) { return PackMethod(NativeMethodDesc::kMethod, lo, hi); }
// The two numbers are the least and most arguments. They are part of the methods' contract:
// findText and setSelected index argv up to 2 unchecked, so lowering their minimum would need argc
// tests in the bodies.
const NativeMethodDesc kTextSnapshotMethods[] = {
    {SnapCharCount, nullptr, "charCount", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {SnapFindText, nullptr, "findText", nullptr, SnapMethod(3, 3), nullptr},
    {SnapGetSelected, nullptr, "getSelected", nullptr, SnapMethod(2, 2), nullptr},
    {SnapGetSelectedText, nullptr, "getSelectedText", nullptr, SnapMethod(0, 1), nullptr},
    {SnapGetText, nullptr, "getText", nullptr, SnapMethod(2, 3), nullptr},
    {SnapGetTextRunInfo, nullptr, "getTextRunInfo", nullptr, SnapMethod(2, 2), nullptr},
    {SnapHitTestTextNearPos, nullptr, "hitTestTextNearPos", nullptr, SnapMethod(2, 3), nullptr},
    {SnapSetSelectColor, nullptr, "setSelectColor", nullptr, SnapMethod(0, 1), nullptr},
    {SnapSetSelected, nullptr, "setSelected", nullptr, SnapMethod(3, 3), nullptr},
};

// The size must be that of TextSnapshotInstance, since the snapshot data lives inside the object.
const NativeTypeDesc kTextSnapshotType = {NativeTypeDesc::kFlagPresent,
                                          uint16_t(sizeof(TextSnapshotInstance)),
                                          0,
                                          0,
                                          uint16_t(sizeof kTextSnapshotMethods / sizeof kTextSnapshotMethods[0]),
                                          0,
                                          0,
                                          "TextSnapshot",
                                          "flash.text",
                                          &kObjectClassType,
                                          kToplevelNoInterfaces};

ClassTraits* MakeTextSnapshotClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, TextSnapshotTraits>(vm, desc);
}

} // namespace

const NativeClassDesc kTextSnapshotClassDesc = {&kTextSnapshotType, MakeTextSnapshotClass, nullptr,
                                                nullptr,            kTextSnapshotMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
