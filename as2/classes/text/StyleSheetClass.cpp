// StyleSheet objects: CSS parsing, styles as script objects and back, transform into a
// TextFormat, and the file load's request and completion.
#include "as2/classes/text/StyleSheetClass.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/text/TextFormatClass.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/FunctionObject.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/StringToDouble.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/string/ASString.h"
#include "text/engine/TextStyle.h"

namespace Rediduduv {
namespace AS2 {

namespace StyleSheetNatives {

// Ties the two halves of the class together: BuildStyleSheetClass registers under this id and the
// StyleSheetObject constructor looks up its prototype by it.
constexpr int32_t kStyleSheetClassId = 33;

// Pairs a script member name with its CSS property name. StyleSheetCssWriter searches by the
// script side; names not in the table, such as color and kerning, are written as they are.
struct CssName {
    const char* script;
    const char* css;
};

const CssName kCssNames[] = {
    {"fontFamily", "font-family"},         {"fontSize", "font-size"},
    {"fontStyle", "font-style"},           {"fontWeight", "font-weight"},
    {"letterSpacing", "letter-spacing"},   {"marginLeft", "margin-left"},
    {"marginRight", "margin-right"},       {"textAlign", "text-align"},
    {"textDecoration", "text-decoration"}, {"textIndent", "text-indent"},
};

// The static_cast depends on the type check in CheckThisPtr. Callers must test for null and
// return, because the method may have been called on another kind of object.
StyleSheetObject* ThisSheet(const FnCall& call) {
    return static_cast<StyleSheetObject*>(call.CheckThisPtr(ObjectType::kStyleSheet, "StyleSheet"));
}

// This for a method that needs an argument; without one the result is false and null returns.
StyleSheetObject* ThisSheetWithArgument(const FnCall& call) {
    StyleSheetObject* self = ThisSheet(call);
    if (self && call.argCount < 1) {
        call.result->SetBoolean(false);
        return nullptr;
    }
    return self;
}

// A leading dot names a class selector, kept without the dot.
uint32_t SelectorOf(const RIr::ASString& name, const char** rest, size_t* length) {
    *rest = name.ToCStr();
    *length = name.GetSize();
    // The returned pointer points into name's own buffer, so name must outlive it. For ".title"
    // the result is kClass with "title" and length 5; for "p" it is kTag with "p" and length 1.
    if (*length > 0 && (*rest)[0] == '.') {
        ++*rest;
        --*length;
        return Rediduduv::StyleSheet::kClass;
    }
    return Rediduduv::StyleSheet::kTag;
}

// Whether s matches keyword: their first min(length of s, length of keyword) bytes agree.
bool MatchesKeyword(const char* s, size_t n, const char* keyword) {
    size_t k = std::strlen(keyword);
    // Either side may be the longer one: "ital" and "italics" both match "italic". Empty text
    // compares zero bytes and so matches whatever keyword it is tested against.
    return std::memcmp(s, keyword, n < k ? n : k) == 0;
}

// The index of the first keyword that s matches, -1 when none.
int KeywordIndex(const RIr::ASString& s, std::initializer_list<const char*> keywords) {
    // Empty text gives 0, the first keyword. In the lists used here no two keywords start with the
    // same letter, so for other text the order decides the index but not which keyword matches.
    int i = 0;
    for (const char* k : keywords) {
        if (MatchesKeyword(s.ToCStr(), s.GetSize(), k))
            return i;
        ++i;
    }
    return -1;
}

// A double narrowed to float, saturating instead of overflowing (NaN stays NaN).
float NarrowToFloat(double d) {
    // Converting a double outside float's range is undefined in C++, so the limits are tested
    // first: 1e300 becomes FLT_MAX. NaN fails both comparisons and reaches the plain cast.
    if (d > double(FLT_MAX))
        return FLT_MAX;
    if (d < -double(FLT_MAX))
        return -FLT_MAX;
    return float(d);
}

// Truncated toward zero and clamped to low..high; NaN gives 0.
int32_t ClampedWhole(float f, int32_t low, int32_t high) {
    // NaN must be caught first, since it would fail both range tests and its conversion to an
    // integer is undefined. With limits 0 and 720, 12.9 gives 12, -5 gives 0 and 900 gives 720.
    if (std::isnan(f))
        return 0;
    if (f <= float(low))
        return low;
    if (f >= float(high))
        return high;
    return int32_t(f);
}

// Base-16 digits after the first character, as a 32-bit reading would give them: a run too
// long for 32 bits saturates instead of wrapping.
uint32_t HexColorOf(const RIr::ASString& s) {
    // Without this test an empty string would be read from past its terminator, because parsing
    // starts at the second character.
    if (s.GetSize() < 1)
        return 0;
    // The first character is skipped whatever it is, and reading stops at the first character that
    // is not a base-16 digit. "#FF8000" gives 0xFF8000. "#FFFFFFFF" is above INT32_MAX and gives
    // 0x7FFFFFFF.
    long long n = std::strtoll(s.ToCStr() + 1, nullptr, 16);
    if (n > INT32_MAX)
        n = INT32_MAX;
    else if (n < INT32_MIN)
        n = INT32_MIN;
    return uint32_t(int32_t(n));
}

void SheetClear(const FnCall& call) {
    if (StyleSheetObject* self = ThisSheet(call))
        self->GetStyleSheet()->ClearStyles();
}

void SetStyleMember(Environment* env, Object* object, const char* name, const Value& value) {
    object->SetMember(env, env->GetGlobalContext()->CreateConstString(name), value, 0);
}

// Builds a new script object from the stored style, with a member for each property whose Has flag
// is set, so script can tell an unset property from a default one. The result is null when no
// argument is given or the selector has no style.
void SheetGetStyle(const FnCall& call) {
    StyleSheetObject* self = ThisSheet(call);
    if (!self)
        return;
    call.result->SetNull();
    if (call.argCount < 1)
        return;
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    RIr::ASString name = call.Arg(0)->ToString(env);
    const char* rest = nullptr;
    size_t length = 0;
    const uint32_t kind = SelectorOf(name, &rest, &length);
    const TextStyle* style = self->GetStyleSheet()->GetStyle(kind, rest, ptrdiff_t(length));
    if (!style)
        return;
    Object* out = new (global->GetHeap()) Object(env);
    if (!out)
        return;
    const TextFormat* text = style->textFormat;
    const ParagraphFormat* para = style->paragraphFormat;
    auto word = [&](const char* member, const char* value) {
        SetStyleMember(env, out, member, Value::String(global->CreateString(value).GetEntry()));
    };
    if (text && text->Has(TextFormat::kColor)) {
        char hex[8];
        FormatStyleColor(text->color, hex);
        word("color", hex);
    }
    if (text && text->Has(TextFormat::kFontList)) {
        const String& list = text->GetFontList();
        SetStyleMember(env, out, "fontFamily", Value::String(global->CreateString(list).GetEntry()));
    }
    // The font size is stored in twentieths, so 240 is shown to script as 12. Letter spacing below
    // is scaled the same way, while margins and indent are passed on unscaled.
    if (text && text->Has(TextFormat::kFontSize))
        SetStyleMember(env, out, "fontSize", Value(double(float(text->fontSize) * 0.05f)));
    if (text && text->Has(TextFormat::kItalic))
        word("fontStyle", text->IsItalic() ? "italic" : "normal");
    if (text && text->Has(TextFormat::kBold))
        word("fontWeight", text->IsBold() ? "bold" : "normal");
    if (text && text->Has(TextFormat::kKerning))
        word("kerning", text->IsKerning() ? "true" : "false");
    if (text && text->Has(TextFormat::kLetterSpacing))
        SetStyleMember(env, out, "letterSpacing", Value(double(text->letterSpacing * 0.05f)));
    if (para && para->Has(ParagraphFormat::kLeftMargin))
        SetStyleMember(env, out, "marginLeft", Value(double(para->leftMargin)));
    if (para && para->Has(ParagraphFormat::kRightMargin))
        SetStyleMember(env, out, "marginRight", Value(double(para->rightMargin)));
    if (para && para->Has(ParagraphFormat::kAlignment)) {
        // GetAlignment's numeric value is the index, so these words must stay in the order of the
        // Align values. The table in StyleSheetTransformVisitor follows its keyword list instead,
        // and the two orders differ.
        static const char* const kAligns[] = {"left", "right", "justify", "center"};
        word("textAlign", kAligns[para->GetAlignment()]);
    }
    if (text && text->Has(TextFormat::kUnderline))
        word("textDecoration", text->IsUnderline() ? "underline" : "none");
    if (para && para->Has(ParagraphFormat::kIndent))
        SetStyleMember(env, out, "textIndent", Value(double(para->indent)));
    call.result->SetObject(out);
    // Drops the reference held since creation, after the result has been given the object.
    ReleaseObject(out);
}

void SheetGetStyleNames(const FnCall& call) {
    StyleSheetObject* self = ThisSheet(call);
    if (!self)
        return;
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    // The array is made by looking up the name "Array" through the global object, which script can
    // change. The type is therefore checked before the cast, and an object of another type is
    // released without becoming the result.
    Object* made =
        env->ConstructObjectByName(global->GetGlobalObject(), global->CreateConstString("Array"), 0, -1);
    if (!made)
        return;
    if (made->GetObjectType() == ObjectType::kArray) {
        auto* array = static_cast<ArrayObject*>(made);
        StringBuilder text(global->GetHeap());
        self->GetStyleSheet()->ForEachStyle([&](uint32_t kind, const String& name, const TextStyle*) {
            text.Clear();
            // Puts back the dot that SelectorOf removes, so each name can be passed to getStyle or
            // setStyle again: the class "title" is listed as ".title".
            if (kind == Rediduduv::StyleSheet::kClass)
                text.AppendChar('.');
            text.AppendBuffer(name.ToCStr(), ptrdiff_t(name.GetSize()));
            array->PushBack(Value::String(global->CreateString(text.ToCStr(), text.GetSize()).GetEntry()));
        });
        call.result->SetObject(array);
    }
    ReleaseObject(made);
}

// Declared early because the method table below needs its address before the definition appears.
void SheetLoad(const FnCall& call);

// The result is what ParseCSS returns, or false when no argument is given. The text conversion
// runs on a copy of the argument.
void SheetParseCSS(const FnCall& call) {
    StyleSheetObject* self = ThisSheetWithArgument(call);
    if (!self)
        return;
    Value copy(*call.Arg(0));
    RIr::ASString text = copy.ToString(call.env);
    call.result->SetBoolean(self->GetStyleSheet()->ParseCSS(text.ToCStr(), text.GetSize()));
}

// A missing or null second argument removes the style. Otherwise the object is written out as CSS
// text and given to the same parser that parseCSS uses, so both ways of defining a style share one
// set of parsing rules. The method sets no result.
void SheetSetStyle(const FnCall& call) {
    StyleSheetObject* self = ThisSheet(call);
    if (!self || call.argCount < 1)
        return;
    Environment* env = call.env;
    RIr::ASString name = call.Arg(0)->ToString(env);
    if (call.argCount < 2 || call.Arg(1)->GetKind() == Value::kNull) {
        // An empty name removes nothing.
        if (name.GetSize() == 0)
            return;
        const char* rest = nullptr;
        size_t length = 0;
        const uint32_t kind = SelectorOf(name, &rest, &length);
        self->GetStyleSheet()->RemoveStyle(kind, rest, ptrdiff_t(length));
        return;
    }
    Object* style = call.Arg(1)->ToObject(env);
    if (!style)
        return;
    // Both objects are used again after script may have run: style while its members are visited
    // and self for the final parse. The holds keep them alive until the method returns.
    ObjectHold holdSelf(self);
    ObjectHold holdStyle(style); // member conversions may run script
    StringBuilder css(env->GetGlobalContext()->GetHeap());
    // The name goes in with its dot, since the parser reads the selector from the text. For
    // ".title" with fontSize 12 the finished text is ".title{font-size:12;}".
    css.AppendBuffer(name.ToCStr(), ptrdiff_t(name.GetSize()));
    css.AppendChar('{');
    StyleSheetCssWriter writer(env, &css);
    style->VisitMembers(env->GetStringContext(), &writer, 0, nullptr);
    css.AppendChar('}');
    self->GetStyleSheet()->ParseCSS(css.ToCStr(), css.GetSize());
}

// Only the type of this is checked; the sheet's own styles are not used. The members of the given
// object are converted straight into a new TextFormat object, without passing through CSS text as
// setStyle does.
void SheetTransform(const FnCall& call) {
    if (!ThisSheet(call) || call.argCount < 1)
        return;
    Environment* env = call.env;
    Object* style = call.Arg(0)->ToObject(env);
    if (!style)
        return;
    // Reading the members converts their values, which may run script, so style is held while the
    // visitor goes through it.
    ObjectHold holdStyle(style);
    TextFormatObject* format = TextFormatObject::Create(env);
    if (!format)
        return;
    StyleSheetTransformVisitor visitor(env, format);
    style->VisitMembers(env->GetStringContext(), &visitor, 0, nullptr);
    call.result->SetObject(format);
    ReleaseObject(format);
}

Object* CreateStyleSheet(Environment* env) {
    return new (env->GetGlobalContext()->GetHeap()) StyleSheetObject(env);
}

// Does nothing, so constructor arguments have no effect; the instance is set up by the
// StyleSheetObject constructor.
void StyleSheetConstructor(const FnCall&) {}

const MethodEntry kStyleSheetMethods[] = {
    {"clear", SheetClear},         {"getStyle", SheetGetStyle}, {"getStyleNames", SheetGetStyleNames},
    {"load", SheetLoad},           {"parseCSS", SheetParseCSS}, {"setStyle", SheetSetStyle},
    {"transform", SheetTransform}, {nullptr, nullptr},
};

// The values in braces are positional: class id, constructor, instance factory and method table.
FunctionRef BuildStyleSheetClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(
        global, {kStyleSheetClassId, StyleSheetConstructor, CreateStyleSheet, kStyleSheetMethods});
}

// Only starts the load. True means that the request was taken, not that the file was read; the
// outcome is reported later through CompleteLoad.
void SheetLoad(const FnCall& call) {
    StyleSheetObject* self = ThisSheetWithArgument(call);
    if (!self)
        return;
    Environment* env = call.env;
    RIr::ASString url = call.Arg(0)->ToString(env);
    // The state is set before the request is queued, so the sheet already counts as loading when
    // the root receives it.
    self->SetLoadState(StyleSheetObject::kLoadPending);
    call.result->SetBoolean(true);
    RIr::DisplayObjectBase* target = env->GetTarget();
    MovieRoot* root = target ? MovieRoot::FromMovie(target->GetMovie()) : nullptr;
    if (!root)
        return;
    // AdoptRef takes over the reference from new without adding one, so this function's share ends
    // when loader goes out of scope.
    Ptr<CSSFileLoader> loader = AdoptRef(new CSSFileLoader());
    if (loader)
        root->QueueCssLoad(self, loader.Get(), String(url.ToCStr(), url.GetSize()));
}

} // namespace StyleSheetNatives

StyleSheetObject::StyleSheetObject(Environment* env) : Object(env) {
    const StringContext& st = env->GetStringContext();
    // When the class has no prototype under this id, the object is left with the one its base
    // constructor gave it.
    if (Object* prototype = st.global->GetPrototype(StyleSheetNatives::kStyleSheetClassId))
        SetPrototype(st, prototype);
}

void StyleSheetObject::CompleteLoad(StyleSheetObject* object, Environment* env, bool success) {
    NotifyLoad(object, env, success);
}

// Writes one member as "property:value;" and is called once per visited member between the braces
// that SheetSetStyle adds. Names are matched exactly: fontSize with 12 becomes "font-size:12;",
// while kerning keeps its name.
void StyleSheetCssWriter::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
    const char* css = name.ToCStr();
    for (const StyleSheetNatives::CssName& n : StyleSheetNatives::kCssNames)
        if (std::strcmp(n.script, css) == 0) {
            css = n.css;
            break;
        }
    RIr::ASString text = value.ToString(env_, -1);
    // css may point to the member's own name or to a table entry of another length, so no length
    // is given and the terminating zero marks the end.
    text_->AppendBuffer(css, -1);
    text_->AppendChar(':');
    text_->AppendBuffer(text.ToCStr(), ptrdiff_t(text.GetSize()));
    text_->AppendChar(';');
}

// Applies one member to the target's text or paragraph format. Names are compared exactly and
// unknown ones change nothing, yet every value is converted to a string first, so a conversion
// that runs script does so even for an ignored member.
void StyleSheetTransformVisitor::Visit(const RIr::ASString& name, const Value& value, uint8_t) {
    using namespace StyleSheetNatives;
    TextFormat& tf = target_->GetTextFormat();
    ParagraphFormat& pf = target_->GetParagraphFormat();
    const RIr::ASString s = value.ToString(env_, -1);
    const char* n = name.ToCStr();
    // Parsed only when a numeric branch calls it, so colours and keywords are not read as numbers.
    auto number = [&]() { return NarrowToFloat(StringToDouble(s.ToCStr(), nullptr)); };
    if (std::strcmp(n, "color") == 0) {
        tf.SetColor(HexColorOf(s));
    } else if (std::strcmp(n, "fontFamily") == 0) {
        tf.SetFontList(s.ToCStr(), ptrdiff_t(s.GetSize()));
    } else if (std::strcmp(n, "fontSize") == 0) {
        tf.SetFontSize(number());
    } else if (std::strcmp(n, "fontStyle") == 0) {
        // For each keyword property, text that matches no keyword leaves the format untouched:
        // "oblique" gives -1 here. "ital" gives 1 and turns italic on.
        int k = KeywordIndex(s, {"normal", "italic"});
        if (k >= 0)
            tf.SetItalic(k == 1);
    } else if (std::strcmp(n, "fontWeight") == 0) {
        // Numeric weights are not recognised: "700" matches neither word, so bold stays as it was.
        int k = KeywordIndex(s, {"normal", "bold"});
        if (k >= 0)
            tf.SetBold(k == 1);
    } else if (std::strcmp(n, "kerning") == 0) {
        int k = KeywordIndex(s, {"false", "true"});
        if (k >= 0)
            tf.SetKerning(k == 1);
    } else if (std::strcmp(n, "letterSpacing") == 0) {
        // Turns the script value into twentieths, the reverse of getStyle's scaling: 2.5 becomes
        // 50. The product is computed as a double and narrowed again because twenty times a large
        // float may no longer fit a float.
        tf.SetLetterSpacing(NarrowToFloat(double(number()) * 20.0));
    } else if (std::strcmp(n, "marginLeft") == 0) {
        // Clamping comes before the cast, since a negative or very large value would otherwise
        // wrap in 16 bits: "-5" gives 0 and "800" gives 720.
        pf.SetLeftMargin(uint16_t(ClampedWhole(number(), 0, 720)));
    } else if (std::strcmp(n, "marginRight") == 0) {
        pf.SetRightMargin(uint16_t(ClampedWhole(number(), 0, 720)));
    } else if (std::strcmp(n, "textAlign") == 0) {
        // Entry k belongs to keyword k in the list below, so the two must change together:
        // "center" is found at 1 and selects kAlignCenter.
        static const ParagraphFormat::Align kAligns[] = {
            ParagraphFormat::kAlignLeft, ParagraphFormat::kAlignCenter, ParagraphFormat::kAlignRight,
            ParagraphFormat::kAlignJustify};
        int k = KeywordIndex(s, {"left", "center", "right", "justify"});
        if (k >= 0)
            pf.SetAlignment(kAligns[k]);
    } else if (std::strcmp(n, "textDecoration") == 0) {
        int k = KeywordIndex(s, {"none", "underline"});
        if (k >= 0)
            tf.SetUnderline(k == 1);
    } else if (std::strcmp(n, "textIndent") == 0) {
        // Unlike the margins, an indent may be negative: "-36.5" is cut to -36. The limits of 720
        // either way fit in int16_t.
        pf.SetIndent(int16_t(ClampedWhole(number(), -720, 720)));
    }
}

// Passes on the builder as a function and creates no class object itself.
bool RegisterStyleSheetClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("StyleSheet"),
                                        StyleSheetNatives::BuildStyleSheetClass);
}

} // namespace AS2
} // namespace Rediduduv
