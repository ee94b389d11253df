// TextFormat: the stored properties, their accessors, the thirteen-argument constructor and the
// conversions to and from the engine formats with their limits.
#include "as3/classes/text/TextFormatInstance.h"

#include <algorithm>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {
namespace AS3 {

// Stores the TextFormat properties as raw script values, with null or undefined meaning unset, and
// converts them only when they cross into the engine. Script writes arrive through the constructor
// arguments or the setters at the end, which reach the instance through FromValue. ToEngineFormats
// then coerces and limits the values while filling a ParagraphFormat and a TextFormat, and
// FromEngineFormats rebuilds the values from such a pair. Tab stops are kept apart from the value
// array, as a reference to a script Array. Conversions can fail with an exception pending, so
// callers must check the bool results.
TextFormatInstance::TextFormatInstance(InstanceTraits* traits) : Instance(traits) {
    for (AS3Value& v : values_)
        v.SetNull();
}

// Walks the values from last to first; counting i down to 1 and indexing with i - 1 keeps the
// unsigned counter from wrapping below zero.
TextFormatInstance::~TextFormatInstance() {
    for (uint32_t i = kPropertyCount; i > 0; --i)
        values_[i - 1].SetUndefined();
    tabStops_.Reset();
}

// Reports the base class's references, the values and the tab stop array to the collector. A new
// field that holds a script reference has to be visited here as well.
void TextFormatInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    for (AS3Value& v : values_)
        v.VisitReferents(collector, visitor);
    tabStops_.Visit(collector, visitor);
}

// Anything that is not an Array clears the stops without an error; the script setter does its own
// type check before calling this.
void TextFormatInstance::SetTabStops(const AS3Value& value) {
    if (ArrayInstance* array = ArrayInstance::FromValue(value))
        tabStops_ = array;
    else
        tabStops_.Reset();
}

// Gives null for primitives, for a null object and for objects of another class. Instances of
// script subclasses pass, because the cast tests the C++ type.
TextFormatInstance* TextFormatInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<TextFormatInstance*>(static_cast<AS3Object*>(value.AsObject()));
}

// The returned pointer is borrowed: the reference in out is what keeps the object alive once the
// local made goes away. If construction fails, out is left as it was.
TextFormatInstance* TextFormatInstance::Create(VM& vm, AS3Value& out) {
    GCPtr<AS3Object> made;
    if (!vm.ConstructInstance(made, vm.GetTextFormatClass(), 0, nullptr) || !made)
        return nullptr;
    out.SetObject(made);
    return FromValue(out);
}

namespace {

// Both forms occur: new instances and the String setters hold null, while FromEngineFormats stores
// undefined for absent numbers and booleans.
bool TfIsUnset(const AS3Value& v) { return v.IsNullOrUndefined(); }

int32_t TfLimit(int32_t v, int32_t low, int32_t high) { return std::clamp(v, low, high); }

// The string form of a value into out; false with the exception pending.
bool TfValueText(const AS3Value& v, RIr::ASString& out) {
    if (v.IsString()) {
        v.AsString(out);
        return true;
    }
    return v.ToString(out);
}

// The sizes are compared first, so memcmp never reads past either string. The match is exact and
// case-sensitive: "Left" does not equal "left".
bool TfTextEquals(const RIr::ASString& s, const char* word) {
    return s.GetSize() == strlen(word) && memcmp(s.ToCStr(), word, s.GetSize()) == 0;
}

} // namespace

// Writes property by property and returns false at the first value that fails to convert. The
// formats are then partly updated, so a caller should not use them after a failure. The target
// property is not read, as neither format receives it.
bool TextFormatInstance::ToEngineFormats(ParagraphFormat& paragraph, TextFormat& text) const {
    VM& vm = const_cast<TextFormatInstance*>(this)->GetVM();
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    int32_t i = 0;

    if (!TfIsUnset(values_[kAlign])) {
        if (!TfValueText(values_[kAlign], s))
            return false;
        static const struct {
            const char* name;
            ParagraphFormat::Align align;
        } kAligns[] = {{"left", ParagraphFormat::kAlignLeft},
                       {"right", ParagraphFormat::kAlignRight},
                       {"center", ParagraphFormat::kAlignCenter},
                       {"justify", ParagraphFormat::kAlignJustify}};
        bool found = false;
        for (const auto& a : kAligns)
            if (TfTextEquals(s, a.name)) {
                paragraph.SetAlignment(a.align);
                found = true;
                break;
            }
        // A word outside the table drops both the presence flag and the stored alignment bits.
        if (!found)
            paragraph.flags = uint16_t(paragraph.flags & ~(ParagraphFormat::kAlignment | ParagraphFormat::kAlignMask));
    }

    // Shared path for the whole-pixel paragraph fields. An unset property zeroes the field and
    // clears its flag; a set one is converted, limited and passed to the setter. With limits 0 and
    // 720, 900 becomes 720 and -5 becomes 0. False means only that the conversion failed. The
    // unary plus in the cast yields a plain value type where field itself is a reference.
    auto pixels = [&](Property p, int32_t low, int32_t high, auto set, uint16_t flag, auto& field) -> bool {
        if (TfIsUnset(values_[p])) {
            field = 0;
            paragraph.flags = uint16_t(paragraph.flags & ~flag);
            return true;
        }
        if (!values_[p].ToInt32(i))
            return false;
        (paragraph.*set)(decltype(+field)(TfLimit(i, low, high)));
        return true;
    };
    if (!pixels(kBlockIndent, 0, 720, &ParagraphFormat::SetBlockIndent, ParagraphFormat::kBlockIndent,
                paragraph.blockIndent))
        return false;

    // Unset and explicit false both switch the style off, but only unset clears the presence bit
    // here.
    auto style = [&](Property p, void (TextFormat::*set)(bool), uint16_t presence) {
        if (TfIsUnset(values_[p])) {
            (text.*set)(false);
            // Cleared after the setter has run, so that the setter cannot leave the bit on.
            text.presence = uint16_t(text.presence & ~presence);
        } else {
            (text.*set)(values_[p].ToBoolean());
        }
    };
    style(kBold, &TextFormat::SetBold, TextFormat::kBold);
    style(kItalic, &TextFormat::SetItalic, TextFormat::kItalic);
    style(kUnderline, &TextFormat::SetUnderline, TextFormat::kUnderline);

    // Two bits are involved, one for whether the property is present and one for its state, and
    // unset clears both.
    if (TfIsUnset(values_[kBullet]))
        paragraph.flags = uint16_t(paragraph.flags & ~(ParagraphFormat::kBullet | ParagraphFormat::kBulletOn));
    else
        paragraph.SetBullet(values_[kBullet].ToBoolean());

    if (TfIsUnset(values_[kColor])) {
        text.color = 0xFF000000u;
        text.presence = uint16_t(text.presence & ~TextFormat::kColor);
    } else {
        uint32_t c = 0;
        if (!values_[kColor].ToUInt32(c))
            return false;
        text.SetColor(c);
    }

    if (TfIsUnset(values_[kFont])) {
        // Only the flags are cleared; the old list stays in place, which is why FromEngineFormats
        // tests kFontList before reading it.
        text.presence = uint16_t(text.presence & ~(TextFormat::kFontList | TextFormat::kSingleFont));
    } else {
        if (!TfValueText(values_[kFont], s))
            return false;
        text.SetFontList(s.ToCStr(), ptrdiff_t(s.GetSize()));
    }

    // Indent and leading may be negative, the margins may not. The chain stops at the first failed
    // conversion, leaving the later fields untouched.
    if (!pixels(kIndent, -720, 720, &ParagraphFormat::SetIndent, ParagraphFormat::kIndent, paragraph.indent) ||
        !pixels(kLeading, -720, 720, &ParagraphFormat::SetLeading, ParagraphFormat::kLeading, paragraph.leading) ||
        !pixels(kLeftMargin, 0, 720, &ParagraphFormat::SetLeftMargin, ParagraphFormat::kLeftMargin,
                paragraph.leftMargin) ||
        !pixels(kRightMargin, 0, 720, &ParagraphFormat::SetRightMargin, ParagraphFormat::kRightMargin,
                paragraph.rightMargin))
        return false;

    if (TfIsUnset(values_[kSize])) {
        text.fontSize = 0;
        text.presence = uint16_t(text.presence & ~TextFormat::kFontSize);
    } else {
        if (!values_[kSize].ToInt32(i))
            return false;
        // A negative size changes neither the stored size nor its presence bit.
        if (i >= 0) {
            // Font sizes are held in twentieths: 12 becomes 240. Limiting to 127 before
            // multiplying keeps the result at 2540 or less, well inside uint16_t.
            text.fontSize = uint16_t(std::min(i, 127) * 20);
            text.presence |= TextFormat::kFontSize;
        }
    }

    if (TfIsUnset(values_[kUrl])) {
        text.ClearUrl();
    } else {
        if (!TfValueText(values_[kUrl], s))
            return false;
        text.SetUrl(s.ToCStr(), ptrdiff_t(s.GetSize()));
    }

    if (TfIsUnset(values_[kLetterSpacing])) {
        text.letterSpacing = 0.0f;
        text.presence = uint16_t(text.presence & ~TextFormat::kLetterSpacing);
    } else {
        double d = 0;
        if (!values_[kLetterSpacing].ToNumber(d))
            return false;
        // NaN is kept out: it would compare unequal to itself in the interned formats.
        d = d != d ? 0.0 : std::clamp(d, -720.0, 720.0);
        // Letter spacing uses twentieths too, but keeps fractions: 1.5 becomes 30, and the limit
        // of 720 becomes 14400.
        text.SetLetterSpacing(float(d) * 20.0f);
    }

    style(kKerning, &TextFormat::SetKerning, TextFormat::kKerning);

    if (ArrayInstance* stops = dynamic_cast<ArrayInstance*>(tabStops_.Get())) {
        const ArrayElementStore& store = stops->GetStore();
        // The length is capped before the narrowing cast, so an Array with a huge length cannot
        // wrap to a small count.
        const uint32_t n = uint32_t(std::min<uint64_t>(store.GetLength(), 0xFFFFFFu));
        // The slots must exist before SetTabStop fills them by index. If an element fails to
        // convert, the stops before it have already been written.
        paragraph.AllocTabStops(n);
        for (uint32_t k = 0; k < n; ++k) {
            double d = 0;
            if (!store.At(k).ToNumber(d))
                return false;
            paragraph.SetTabStop(k, uint32_t(DoubleToInt32(d)));
        }
    } else {
        paragraph.ClearTabStops();
    }
    return true;
}

// Overwrites the previous properties rather than merging with them. Absent string properties
// become null, absent numbers and booleans undefined. It can return false only while building the
// tab stop array, when the other properties have already been replaced.
bool TextFormatInstance::FromEngineFormats(const ParagraphFormat& paragraph, const TextFormat& text) {
    StringManager& sm = GetVM().GetStringManager();
    auto number = [&](Property p, bool present, double v) {
        if (present)
            values_[p].SetNumber(v);
        else
            values_[p].SetUndefined();
    };
    auto boolean = [&](Property p, bool present, bool v) {
        if (present)
            values_[p].SetBool(v);
        else
            values_[p].SetUndefined();
    };

    if (paragraph.Has(ParagraphFormat::kAlignment)) {
        // Indexed by the numeric value of the alignment, so the order must follow
        // ParagraphFormat::Align. The table in ToEngineFormats pairs names with enumerators and
        // may be in any order.
        static const char* const kNames[] = {"left", "right", "justify", "center"};
        values_[kAlign].SetString(sm.CreateCopyFromCString(kNames[paragraph.GetAlignment()]));
    } else {
        values_[kAlign].SetNull();
    }
    if (paragraph.Has(ParagraphFormat::kBlockIndent))
        values_[kBlockIndent].SetUInt(paragraph.blockIndent);
    else
        values_[kBlockIndent].SetUndefined();
    boolean(kBold, text.Has(TextFormat::kBold), text.IsBold());
    boolean(kItalic, text.Has(TextFormat::kItalic), text.IsItalic());
    boolean(kUnderline, text.Has(TextFormat::kUnderline), text.IsUnderline());
    boolean(kKerning, text.Has(TextFormat::kKerning), text.IsKerning());
    boolean(kBullet, paragraph.Has(ParagraphFormat::kBullet), paragraph.IsBullet());
    // Drops the top byte, so a stored 0xFF336699 reads back as 0x336699.
    number(kColor, text.Has(TextFormat::kColor), double(text.color & 0xFFFFFFu));
    if (text.Has(TextFormat::kFontList)) {
        const String& list = text.GetFontList();
        values_[kFont].SetString(sm.CreateFromChars(list.ToCStr(), list.GetSize()));
    } else {
        values_[kFont].SetNull();
    }
    number(kIndent, paragraph.Has(ParagraphFormat::kIndent), paragraph.indent);
    number(kLeading, paragraph.Has(ParagraphFormat::kLeading), paragraph.leading);
    number(kLeftMargin, paragraph.Has(ParagraphFormat::kLeftMargin), paragraph.leftMargin);
    number(kRightMargin, paragraph.Has(ParagraphFormat::kRightMargin), paragraph.rightMargin);
    number(kLetterSpacing, text.Has(TextFormat::kLetterSpacing), double(text.letterSpacing * 0.05f));
    // Turns twentieths back into whole units: 240 gives 12. The product is rounded to float before
    // widening; multiplying in double would expose the inexact 0.05f as 12.0000002 or so.
    number(kSize, text.Has(TextFormat::kFontSize), double(float(text.fontSize) * 0.05f));
    if (text.HasUrl())
        values_[kUrl].SetString(sm.CreateFromChars(text.url.ToCStr(), text.url.GetSize()));
    else
        values_[kUrl].SetNull();
    // The engine formats supply no target, so an earlier value is lost here.
    values_[kTarget].SetNull();

    tabStops_.Reset();
    if (paragraph.Has(ParagraphFormat::kTabStops)) {
        uint32_t count = 0;
        const uint32_t* stops = paragraph.GetTabStops(&count);
        // Holds the new array while it is filled; the pointer a is only borrowed until tabStops_
        // takes its own reference.
        AS3Value array;
        ArrayInstance* a = NewArray(GetVM(), array);
        if (!a)
            return false;
        // With the flag set but no stop data, the result is an empty array rather than null.
        for (uint32_t k = 0; stops && k < count; ++k) {
            AS3Value v;
            v.SetNumber(double(stops[k]));
            if (!a->GetStore().PushBack(v))
                return false;
        }
        // Assigned only once complete, so a failure above leaves tabStops_ empty instead of half
        // filled.
        tabStops_ = a;
    }
    return true;
}

namespace {

// Connects the script class to TextFormatInstance: it allocates plain and subclass instances and
// applies the constructor arguments.
class TextFormatTraits : public InstanceTraits {
public:
    TextFormatTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The object is built in place in the allocated block, and out takes over its initial
        // reference instead of adding one.
        out.SetObjectNoAddRef(::new (block) TextFormatInstance(this));
        return true;
    }
    // Uses the subclass's layout but still builds a TextFormatInstance, so FromValue and the
    // accessors work on subclass objects.
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<TextFormatInstance>(layout, out);
    }
    // Arguments go unconverted to font, size, color, bold, italic, underline, url, target, align,
    // leftMargin, rightMargin, indent and leading.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // Position in this table is argument position: TextFormat("serif", 12, 0xFF0000) sets
        // kFont, kSize and kColor.
        static const TextFormatInstance::Property kOrder[] = {
            TextFormatInstance::kFont,       TextFormatInstance::kSize,       TextFormatInstance::kColor,
            TextFormatInstance::kBold,       TextFormatInstance::kItalic,     TextFormatInstance::kUnderline,
            TextFormatInstance::kUrl,        TextFormatInstance::kTarget,     TextFormatInstance::kAlign,
            TextFormatInstance::kLeftMargin, TextFormatInstance::kRightMargin, TextFormatInstance::kIndent,
            TextFormatInstance::kLeading};
        TextFormatInstance* f = TextFormatInstance::FromValue(AS3Value(object));
        if (!f)
            return;
        // Missing arguments leave the null from construction, and extra ones are ignored. The 13
        // must match the length of kOrder. A value that cannot be converted is reported only when
        // it is later read as text or sent to the engine.
        for (uint32_t k = 0; k < argc && k < 13; ++k)
            f->Set(kOrder[k], argv[k]);
    }
};

// On null a TypeError is already pending, so the accessors must return without touching anything.
TextFormatInstance* TfReceiver(VM& vm, const AS3Value& self) {
    TextFormatInstance* f = TextFormatInstance::FromValue(self);
    if (!f)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return f;
}

// String properties: null for null or undefined, a stored non-string through ToString.
template <TextFormatInstance::Property P>
void TfGetText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    TextFormatInstance* f = TfReceiver(vm, self);
    if (!f)
        return;
    const AS3Value& v = f->Get(P);
    if (v.IsNullOrUndefined()) {
        result.SetNull();
        return;
    }
    if (v.IsString()) {
        result = v;
        return;
    }
    // Reached when the constructor stored a non-string: a font given as 42 reads as "42". The text
    // is not written back, so the conversion runs again on the next read.
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (v.ToString(s))
        result.SetString(s);
}
// The String-typed setters coerce as a String parameter does: null and undefined store null.
template <TextFormatInstance::Property P>
void TfSetText(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    TextFormatInstance* f = TfReceiver(vm, self);
    if (!f)
        return;
    if (argv[0].IsNullOrUndefined() || argv[0].IsString()) {
        AS3Value v;
        if (argv[0].IsString())
            v = argv[0];
        else
            v.SetNull();
        f->Set(P, v);
        return;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    // A failed conversion leaves the old property value in place.
    if (!argv[0].ToString(s))
        return;
    AS3Value v;
    v.SetString(s);
    f->Set(P, v);
}
// Returns the stored value as it is, so a property not yet set on a new object reads as null.
template <TextFormatInstance::Property P>
void TfGetValue(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TextFormatInstance* f = TfReceiver(vm, self))
        result = f->Get(P);
}
// Stores without conversion or limits: a leftMargin of 900 reads back as 900, though
// ToEngineFormats passes on 720.
template <TextFormatInstance::Property P>
void TfSetValue(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (TextFormatInstance* f = TfReceiver(vm, self))
        f->Set(P, argv[0]);
}
// Hands out the stored Array itself, not a copy, so changes script makes to its elements show up
// in the next ToEngineFormats.
void TfGetTabStops(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TextFormatInstance* f = TfReceiver(vm, self)) {
        if (AS3Object* a = f->GetTabStops())
            result.SetObject(a);
        else
            result.SetNull();
    }
}
void TfSetTabStops(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    TextFormatInstance* f = TfReceiver(vm, self);
    if (!f)
        return;
    // Must come before SetTabStops, which would clear the stops silently for a wrong type instead
    // of raising the error.
    if (!argv[0].IsNullOrUndefined() && !ArrayInstance::FromValue(argv[0])) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    f->SetTabStops(argv[0]);
}

constexpr uint32_t kTfGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// The setters read argv[0] without checking the count, so they rely on the one argument declared
// here.
constexpr uint32_t kTfSetter = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// Each use expands to a getter and setter entry under the same name. This one is for String
// properties, which convert on access; RD_VALUE passes values through unchanged.
#define RD_TEXT(P, name) {TfGetText<P>, nullptr, name, nullptr, kTfGetter, nullptr}, {TfSetText<P>, nullptr, name, nullptr, kTfSetter, nullptr}
#define RD_VALUE(P, name)                                                                                    \
    {TfGetValue<P>, nullptr, name, nullptr, kTfGetter, nullptr}, {TfSetValue<P>, nullptr, name, nullptr, kTfSetter, nullptr}
using TF = TextFormatInstance;
const NativeMethodDesc kTextFormatMethods[] = {
    RD_TEXT(TF::kAlign, "align"),
    RD_VALUE(TF::kBlockIndent, "blockIndent"),
    RD_VALUE(TF::kBold, "bold"),
    RD_VALUE(TF::kBullet, "bullet"),
    RD_VALUE(TF::kColor, "color"),
    RD_TEXT(TF::kFont, "font"),
    RD_VALUE(TF::kIndent, "indent"),
    RD_VALUE(TF::kItalic, "italic"),
    RD_VALUE(TF::kKerning, "kerning"),
    RD_VALUE(TF::kLeading, "leading"),
    RD_VALUE(TF::kLeftMargin, "leftMargin"),
    RD_VALUE(TF::kLetterSpacing, "letterSpacing"),
    RD_VALUE(TF::kRightMargin, "rightMargin"),
    RD_VALUE(TF::kSize, "size"),
    {TfGetTabStops, nullptr, "tabStops", nullptr, kTfGetter, nullptr},
    {TfSetTabStops, nullptr, "tabStops", nullptr, kTfSetter, nullptr},
    RD_TEXT(TF::kTarget, "target"),
    RD_VALUE(TF::kUnderline, "underline"),
    RD_TEXT(TF::kUrl, "url"),
};
#undef RD_TEXT
#undef RD_VALUE

// The method count is computed from the table, so adding an accessor there needs no change here.
const NativeTypeDesc kTextFormatType = {NativeTypeDesc::kFlagPresent,
                                        uint16_t(sizeof(TextFormatInstance)),
                                        0,
                                        0,
                                        uint16_t(sizeof kTextFormatMethods / sizeof kTextFormatMethods[0]),
                                        0,
                                        0,
                                        "TextFormat",
                                        "flash.text",
                                        &kObjectClassType,
                                        kToplevelNoInterfaces};

ClassTraits* MakeTextFormatClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, TextFormatTraits>(vm, desc);
}

} // namespace

const NativeClassDesc kTextFormatClassDesc = {&kTextFormatType, MakeTextFormatClass, nullptr,
                                              nullptr,          kTextFormatMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
