// StyleSheet: styleNames, clear, getStyle, parseCSS, setStyle (CSS text built from a style object)
// and transform (a TextFormat from a style object; keywords compare whole, colours read whole).
#include "as3/classes/text/StyleSheetInstance.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "as3/classes/text/TextFormatInstance.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/movie/MovieImpl.h"
#include "text/engine/TextStyle.h"

namespace Rediduduv {
namespace AS3 {

// Lets script read, build and parse the styles of an engine style sheet held inside the script
// object. Styles enter as CSS text: parseCSS passes its argument on, while setStyle first writes a
// small rule from the properties of an object. getStyle goes the other way and turns an engine
// style into a plain object, and transform turns such an object into a TextFormat without touching
// a sheet. Conversions of script values can raise, so the methods work on local values and give up
// at the first failure with the exception pending.
StyleSheetInstance* StyleSheetInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<StyleSheetInstance*>(static_cast<AS3Object*>(value.AsObject()));
}

namespace {

// Only creation is overridden here; construction itself is left to the event dispatcher traits.
class StyleSheetTraits : public EventDispatcherInstanceTraits {
public:
    StyleSheetTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        // The size is raised before allocation, because the placement new below needs room for the
        // whole StyleSheetInstance.
        if (GetInstanceSize() < sizeof(StyleSheetInstance))
            SetInstanceSize(sizeof(StyleSheetInstance));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) StyleSheetInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<StyleSheetInstance>(layout, out);
    }
};

// On null the TypeError is already pending, so the calling method only has to return.
StyleSheetInstance* SheetReceiver(VM& vm, const AS3Value& self) {
    StyleSheetInstance* s = StyleSheetInstance::FromValue(self);
    if (!s)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return s;
}

// The string form of a value; false with the exception pending.
bool SheetText(const AS3Value& v, RIr::ASString& out) {
    if (v.IsString()) {
        v.AsString(out);
        return true;
    }
    return v.ToString(out);
}

// Sets a public dynamic property; false when that raised.
bool SheetSet(VM& vm, AS3Object* o, const char* name, const AS3Value& v) {
    AS3Value key;
    key.SetString(vm.GetStringManager().CreateCopyFromCString(name));
    // The key lies in the public namespace, so script finds the value under its plain name, such
    // as style.color.
    return o->SetProperty(Multiname::FromValue(vm.GetPublicNamespace(), key), v);
}

// A name with a leading dot names a class selector, stored without the dot.
uint32_t SelectorKind(const RIr::ASString& name, const char*& rest, size_t& length) {
    // ".title" gives kClass with rest at "title" and length 5; "p" gives kTag with length 1. rest
    // points into name, so name must outlive its use.
    rest = name.ToCStr();
    length = name.GetSize();
    if (length > 0 && rest[0] == '.') {
        ++rest;
        --length;
        return Rediduduv::StyleSheet::kClass;
    }
    return Rediduduv::StyleSheet::kTag;
}

// Puts back the dot that SelectorKind takes off, so a listed name can be passed straight to
// getStyle or setStyle.
void SheetStyleNames(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    StyleSheetInstance* s = SheetReceiver(vm, self);
    if (!s)
        return;
    ArrayInstance* array = NewArray(vm, result);
    if (!array)
        return;
    std::string name;
    s->GetStyleSheet().ForEachStyle([&](uint32_t kind, const String& text, const TextStyle*) {
        // One buffer serves the whole walk; without the clear each name would be appended to the
        // one before.
        name.clear();
        if (kind == Rediduduv::StyleSheet::kClass)
            name.push_back('.');
        name.append(text.ToCStr(), text.GetSize());
        AS3Value v;
        v.SetString(vm.GetStringManager().CreateFromChars(name.data(), name.size()));
        array->GetStore().PushBack(v);
    });
}

// Removes the styles but leaves the load state as the last parseCSS call set it.
void SheetClear(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (StyleSheetInstance* s = SheetReceiver(vm, self))
        s->GetStyleSheet().ClearStyles();
}

void SheetGetStyle(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value* argv) {
    StyleSheetInstance* s = SheetReceiver(vm, self);
    if (!s)
        return;
    // Null is set first, so it is the answer for a missing name, a failed conversion and an
    // unknown style alike.
    result.SetNull();
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (argv[0].IsNullOrUndefined() || !SheetText(argv[0], name))
        return;
    const char* rest = nullptr;
    size_t length = 0;
    const uint32_t kind = SelectorKind(name, rest, length);
    const TextStyle* style = s->GetStyleSheet().GetStyle(kind, rest, ptrdiff_t(length));
    if (!style)
        return;
    // The object is filled as a local value and reaches result only at the end, so script never
    // receives a half-filled style.
    AS3Value object;
    Class* objectClass = vm.GetObjectClass();
    if (!objectClass || !objectClass->Construct(object, 0, nullptr) || !object.IsObject())
        return;
    auto* o = static_cast<AS3Object*>(object.AsObject());
    StringManager& sm = vm.GetStringManager();
    const TextFormat* text = style->textFormat;
    const ParagraphFormat* para = style->paragraphFormat;
    AS3Value v;
    // Both helpers reuse v and report whether the property could be set.
    auto word = [&](const char* property, const char* value) {
        v.SetString(sm.CreateCopyFromCString(value));
        return SheetSet(vm, o, property, v);
    };
    auto number = [&](const char* property, double d) {
        v.SetNumber(d);
        return SheetSet(vm, o, property, v);
    };
    // Once a property fails to set, ok stays false and the remaining steps are skipped, so no
    // further script-visible work runs with an exception pending.
    bool ok = true;
    if (text && text->Has(TextFormat::kColor)) {
        // Eight bytes have room for "#", six digits and the closing NUL.
        char hex[8];
        FormatStyleColor(text->color, hex);
        ok = ok && word("color", hex);
    }
    if (ok && text && text->Has(TextFormat::kFontList)) {
        const String& list = text->GetFontList();
        v.SetString(sm.CreateFromChars(list.ToCStr(), list.GetSize()));
        ok = SheetSet(vm, o, "fontFamily", v);
    }
    // The engine counts font size in twentieths, so a stored 240 is reported as 12.
    if (ok && text && text->Has(TextFormat::kFontSize))
        ok = number("fontSize", double(float(text->fontSize) * 0.05f));
    if (ok && text && text->Has(TextFormat::kItalic))
        ok = word("fontStyle", text->IsItalic() ? "italic" : "normal");
    if (ok && text && text->Has(TextFormat::kBold))
        ok = word("fontWeight", text->IsBold() ? "bold" : "normal");
    if (ok && text && text->Has(TextFormat::kKerning))
        ok = word("kerning", text->IsKerning() ? "true" : "false");
    // Leading, the margins and the indent are passed on unscaled, unlike font size and letter
    // spacing.
    if (ok && para && para->Has(ParagraphFormat::kLeading)) {
        v.SetInt(para->leading);
        ok = SheetSet(vm, o, "leading", v);
    }
    // Scaled like the font size: a stored 40 is reported as 2.
    if (ok && text && text->Has(TextFormat::kLetterSpacing))
        ok = number("letterSpacing", double(text->letterSpacing * 0.05f));
    if (ok && para && para->Has(ParagraphFormat::kLeftMargin)) {
        v.SetUInt(para->leftMargin);
        ok = SheetSet(vm, o, "marginLeft", v);
    }
    if (ok && para && para->Has(ParagraphFormat::kRightMargin)) {
        v.SetUInt(para->rightMargin);
        ok = SheetSet(vm, o, "marginRight", v);
    }
    if (ok && para && para->Has(ParagraphFormat::kAlignment)) {
        // The order must follow the engine's alignment values 0 to 3, since the value is used
        // directly as an index.
        static const char* const kAligns[] = {"left", "right", "justify", "center"};
        ok = word("textAlign", kAligns[para->GetAlignment()]);
    }
    if (ok && text && text->Has(TextFormat::kUnderline))
        ok = word("textDecoration", text->IsUnderline() ? "underline" : "none");
    if (ok && para && para->Has(ParagraphFormat::kIndent)) {
        v.SetInt(para->indent);
        ok = SheetSet(vm, o, "textIndent", v);
    }
    if (ok)
        result = object;
}

void SheetParseCSS(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    StyleSheetInstance* s = SheetReceiver(vm, self);
    if (!s)
        return;
    RIr::ASString css = vm.GetStringManager().GetEmptyString();
    // Null and undefined are parsed as empty text. A conversion that raises returns before the
    // parse, leaving both styles and load state unchanged.
    if (!argv[0].IsNullOrUndefined() && !SheetText(argv[0], css))
        return;
    if (s->GetStyleSheet().ParseCSS(css.ToCStr(), css.GetSize())) {
        s->SetLoadState(StyleSheetInstance::kParsed);
        // Only a successful parse asks the movie for a rebuild; a failed one just records its
        // state.
        if (RIr::MovieImpl* movie = vm.GetScriptMovie())
            movie->RequestPlayListRebuild();
    } else {
        s->SetLoadState(StyleSheetInstance::kParseFailed);
    }
}

// The CSS name of a style object's property; other names pass unchanged.
const char* CssName(const RIr::ASString& name) {
    // Names missing from the table, such as color, kerning and leading, are spelled alike on both
    // sides. The returned pointer is either a literal or part of name, so name must stay alive
    // while it is used.
    static const struct {
        const char* script;
        const char* css;
    } kNames[] = {{"fontFamily", "font-family"},         {"fontSize", "font-size"},
                  {"fontStyle", "font-style"},           {"fontWeight", "font-weight"},
                  {"letterSpacing", "letter-spacing"},   {"marginLeft", "margin-left"},
                  {"marginRight", "margin-right"},       {"textAlign", "text-align"},
                  {"textDecoration", "text-decoration"}, {"textIndent", "text-indent"}};
    for (const auto& n : kNames)
        if (strcmp(name.ToCStr(), n.script) == 0)
            return n.css;
    return name.ToCStr();
}

bool HasWhiteSpace(const char* text, size_t size) {
    // The range from tab to carriage return covers codes 9 to 13, which include line feed,
    // vertical tab and form feed.
    for (size_t i = 0; i < size; ++i)
        if (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))
            return true;
    return false;
}

void SheetSetStyle(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    StyleSheetInstance* s = SheetReceiver(vm, self);
    if (!s)
        return;
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    // A null, unconvertible or empty style name changes nothing.
    if (argv[0].IsNullOrUndefined() || !SheetText(argv[0], name) || name.IsEmpty())
        return;
    // Null removes the style. Undefined is not null, so it falls to the object test below and
    // leaves the style alone.
    if (argv[1].IsNull()) {
        const char* rest = nullptr;
        size_t length = 0;
        const uint32_t kind = SelectorKind(name, rest, length);
        s->GetStyleSheet().RemoveStyle(kind, rest, ptrdiff_t(length));
        return;
    }
    if (!argv[1].IsObject() || !argv[1].AsObject())
        return;
    auto* o = static_cast<AS3Object*>(argv[1].AsObject());
    // The name keeps its dot, because the parser reads the selector from the text. For ".title"
    // with color "#FF0000" and fontFamily "Times New Roman" the result is
    // .title{color:#FF0000;font-family:"Times New Roman";}.
    std::string css(name.ToCStr(), name.GetSize());
    css.push_back('{');
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Index 0 both starts the walk and marks its end. Keys that are not strings are skipped.
    for (uint32_t index = o->GetNextPropertyIndex(0); index != 0; index = o->GetNextPropertyIndex(index)) {
        AS3Value key, value;
        o->GetNextPropertyName(key, index);
        if (!key.IsString())
            continue;
        RIr::ASString property = vm.GetStringManager().GetEmptyString();
        key.AsString(property);
        o->GetNextPropertyValue(value, index);
        // Returning here drops the unfinished text before it is parsed, so a value that raises
        // leaves the sheet unchanged.
        if (!SheetText(value, text))
            return;
        css.append(CssName(property));
        css.push_back(':');
        // Quotes keep a value with spaces, such as a font name of several words, together.
        const bool quote = HasWhiteSpace(text.ToCStr(), text.GetSize());
        if (quote)
            css.push_back('"');
        css.append(text.ToCStr(), text.GetSize());
        if (quote)
            css.push_back('"');
        css.push_back(';');
    }
    css.push_back('}');
    // The outcome is not recorded: the load state follows parseCSS alone.
    s->GetStyleSheet().ParseCSS(css.data(), css.size());
}

// Whole-keyword matches: 0 for off, 1 for on, -1 for neither (the property stays unset).
int Keyword(const RIr::ASString& s, const char* off, const char* on) {
    // strcmp stops at a NUL, so the size check is what rejects a text that continues after one.
    // The comparison is case-sensitive: "Bold" matches neither word and gives -1.
    if (strcmp(s.ToCStr(), off) == 0 && s.GetSize() == strlen(off))
        return 0;
    if (strcmp(s.ToCStr(), on) == 0 && s.GetSize() == strlen(on))
        return 1;
    return -1;
}

// Works without its receiver and changes no sheet. Properties it does not know are ignored, and
// those missing from the object stay unset in the format.
void SheetTransform(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    result.SetNull();
    if (!argv[0].IsObject() || !argv[0].AsObject())
        return;
    auto* o = static_cast<AS3Object*>(argv[0].AsObject());
    AS3Value made;
    // The format is kept in made and assigned to result only after the whole walk, so a conversion
    // that raises answers null.
    TextFormatInstance* format = TextFormatInstance::Create(vm, made);
    if (!format)
        return;
    using TF = TextFormatInstance;
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    for (uint32_t index = o->GetNextPropertyIndex(0); index != 0; index = o->GetNextPropertyIndex(index)) {
        AS3Value key, value;
        o->GetNextPropertyName(key, index);
        if (!key.IsString())
            continue;
        RIr::ASString nameText = vm.GetStringManager().GetEmptyString();
        key.AsString(nameText);
        const char* name = nameText.ToCStr();
        o->GetNextPropertyValue(value, index);
        // The value is converted before its name is compared, so even a property with an unknown
        // name can raise here and end the transform.
        if (!SheetText(value, s))
            return;
        AS3Value v;
        auto number = [&](TF::Property p) {
            // strtod reads the leading number and ignores the rest: "12px" gives 12, and text
            // without a number gives 0. The float step rounds to single precision.
            v.SetNumber(double(float(strtod(s.ToCStr(), nullptr))));
            format->Set(p, v);
        };
        auto keyword = [&](TF::Property p, const char* off, const char* on) {
            // A word that matches neither keyword leaves the property unset instead of choosing a
            // default.
            const int k = Keyword(s, off, on);
            if (k >= 0) {
                v.SetBool(k == 1);
                format->Set(p, v);
            }
        };
        if (strcmp(name, "color") == 0) {
            // A colour with or without "#" is read whole as hexadecimal.
            const char* digits = s.ToCStr();
            if (*digits == '#')
                ++digits;
            // "#FF8000" and "FF8000" both give 16744448. A text with no leading hexadecimal digit,
            // such as "red", gives 0.
            v.SetUInt(uint32_t(strtoul(digits, nullptr, 16)));
            format->Set(TF::kColor, v);
        } else if (strcmp(name, "fontFamily") == 0) {
            // The original value is passed on, not its string form; textAlign below does the same.
            format->Set(TF::kFont, value);
        } else if (strcmp(name, "fontSize") == 0) {
            number(TF::kSize);
        } else if (strcmp(name, "fontStyle") == 0) {
            keyword(TF::kItalic, "normal", "italic");
        } else if (strcmp(name, "fontWeight") == 0) {
            keyword(TF::kBold, "normal", "bold");
        } else if (strcmp(name, "kerning") == 0) {
            keyword(TF::kKerning, "false", "true");
        } else if (strcmp(name, "leading") == 0) {
            number(TF::kLeading);
        } else if (strcmp(name, "letterSpacing") == 0) {
            number(TF::kLetterSpacing);
        } else if (strcmp(name, "marginLeft") == 0) {
            number(TF::kLeftMargin);
        } else if (strcmp(name, "marginRight") == 0) {
            number(TF::kRightMargin);
        } else if (strcmp(name, "textAlign") == 0) {
            format->Set(TF::kAlign, value);
        } else if (strcmp(name, "textDecoration") == 0) {
            keyword(TF::kUnderline, "none", "underline");
        } else if (strcmp(name, "textIndent") == 0) {
            number(TF::kIndent);
        }
    }
    result = made;
}

constexpr uint32_t SheetMethod(uint32_t lo, uint32_t hi) { return PackMethod(NativeMethodDesc::kMethod, lo, hi); }
// The argument counts matter to the functions: they read argv[0], and setStyle also argv[1],
// without checking argc.
const NativeMethodDesc kStyleSheetMethods[] = {
    {SheetStyleNames, nullptr, "styleNames", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {SheetClear, nullptr, "clear", nullptr, SheetMethod(0, 0), nullptr},
    {SheetGetStyle, nullptr, "getStyle", nullptr, SheetMethod(1, 1), nullptr},
    {SheetParseCSS, nullptr, "parseCSS", nullptr, SheetMethod(1, 1), nullptr},
    {SheetSetStyle, nullptr, "setStyle", nullptr, SheetMethod(2, 2), nullptr},
    {SheetTransform, nullptr, "transform", nullptr, SheetMethod(1, 1), nullptr},
};

// The parent is found by name.
const NativeTypeDesc kStyleSheetParentType = {NativeTypeDesc::kFlagPresent,
                                              uint16_t(sizeof(EventDispatcher)),
                                              0,
                                              0,
                                              0,
                                              0,
                                              0,
                                              "EventDispatcher",
                                              "flash.events",
                                              nullptr,
                                              kToplevelNoInterfaces};
// The dynamic flag lets script add properties of its own to a sheet object. The size is that of
// the full native instance, matching what MakeInstance constructs.
const NativeTypeDesc kStyleSheetType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                                        uint16_t(sizeof(StyleSheetInstance)),
                                        0,
                                        0,
                                        uint16_t(sizeof kStyleSheetMethods / sizeof kStyleSheetMethods[0]),
                                        0,
                                        0,
                                        "StyleSheet",
                                        "flash.text",
                                        &kStyleSheetParentType,
                                        kToplevelNoInterfaces};

ClassTraits* MakeStyleSheetClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, StyleSheetTraits>(vm, desc);
}

} // namespace

// There are no class methods or slots, so those positions are null; the instance method table must
// be the one counted in kStyleSheetType.
const NativeClassDesc kStyleSheetClassDesc = {&kStyleSheetType, MakeStyleSheetClass, nullptr,
                                              nullptr,          kStyleSheetMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
