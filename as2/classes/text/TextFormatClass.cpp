// TextFormat objects: member assignments converted into the held engine formats, the formats
// read back into members, and getTextExtent over a scratch document view.
#include "as2/classes/text/TextFormatClass.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ClassSupport.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "render/font/FontHandle.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/font/FontManager.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"
#include "text/engine/TextAllocator.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS2 {

namespace TextFormatNatives {

// Keeps two views of a text format in step: the members script sees and the engine's character and
// paragraph formats held by the object. A script assignment goes through SetMember, where FieldOf
// picks the property and ApplyField converts the value and changes the held format before the
// member is stored. In the other direction, SetFromTextFormat and SetFromParagraphFormat copy an
// engine format in and write the members raw, so nothing is converted back. In both formats
// presence bits separate a property that was set from one that reads as null. getTextExtent merges
// the held formats over defaults and lays the text out in a temporary view.
constexpr int32_t kTextFormatClassId = 32;

// The members in creation order; the last three only by version or with the extensions switch.
const char* const kCommonMembers[] = {
    "align",   "blockIndent", "bold",        "bullet", "color",    "font",   "indent",    "italic",
    "leading", "leftMargin",  "rightMargin", "size",   "tabStops", "target", "underline", "url"};

// The properties that have a counterpart in the held formats. kNone marks a name that is stored as
// an ordinary member only.
enum class Field {
    kNone,
    kAlign,
    kBlockIndent,
    kBold,
    kBullet,
    kColor,
    kFont,
    kIndent,
    kItalic,
    kLeading,
    kLeftMargin,
    kRightMargin,
    kSize,
    kTabStops,
    kUnderline,
    kUrl,
    kLetterSpacing,
    kKerning,
    kAlpha,
};

struct FieldName {
    const char* name;
    Field field;
};

// "target" is a common member but has no entry here, so assigning it changes no held format.
const FieldName kFields[] = {
    {"align", Field::kAlign},
    {"blockIndent", Field::kBlockIndent},
    {"bold", Field::kBold},
    {"bullet", Field::kBullet},
    {"color", Field::kColor},
    {"font", Field::kFont},
    {"indent", Field::kIndent},
    {"italic", Field::kItalic},
    {"leading", Field::kLeading},
    {"leftMargin", Field::kLeftMargin},
    {"rightMargin", Field::kRightMargin},
    {"size", Field::kSize},
    {"tabStops", Field::kTabStops},
    {"underline", Field::kUnderline},
    {"url", Field::kUrl},
    {"letterSpacing", Field::kLetterSpacing},
    {"kerning", Field::kKerning},
    {"alpha", Field::kAlpha},
};

// Names are compared exactly, case included. A name that the version or the extensions switch
// rules out gives kNone, so SetMember still stores it, but without conversion: in version 7
// "kerning" is just a member.
Field FieldOf(const char* name, uint8_t version, bool extensions) {
    for (const FieldName& f : kFields) {
        if (std::strcmp(f.name, name) != 0)
            continue;
        if ((f.field == Field::kLetterSpacing || f.field == Field::kKerning) && version < 8)
            return Field::kNone;
        if (f.field == Field::kAlpha && !extensions)
            return Field::kNone;
        return f.field;
    }
    return Field::kNone;
}

// These three kinds clear a property. An empty string, 0 or false is a value and goes through the
// normal conversion instead.
bool IsEmpty(const Value& v) {
    Value::Kind k = v.GetKind();
    return k == Value::kUndefined || k == Value::kNull || k == Value::kUnset;
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

// Truncated toward zero to 64 bits; NaN and values outside that range give 0.
int64_t TruncateTo64(double x) {
    // Written as a negated range test so that NaN, for which both comparisons are false, also ends
    // up here; casting it would be undefined behaviour.
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0))
        return 0;
    return int64_t(x);
}

// The reverse of the name table in ApplyField, used when a paragraph format is read back. The
// return after the switch covers a bit pattern that is not one of the four alignments.
const char* AlignName(ParagraphFormat::Align a) {
    switch (a) {
    case ParagraphFormat::kAlignLeft:
        return "left";
    case ParagraphFormat::kAlignRight:
        return "right";
    case ParagraphFormat::kAlignJustify:
        return "justify";
    case ParagraphFormat::kAlignCenter:
        return "center";
    }
    return "left";
}

// The tab stops from an Array, whose elements are rewritten as the stops taken.
void SetTabStopsFrom(Environment* env, ParagraphFormat& paragraph, ArrayObject* array) {
    ObjectHold hold(array); // the conversions may run script
    // The stops are sized from this length before any element is converted, and the loop writes
    // each index below it exactly once.
    const int32_t n = array->GetLength();
    paragraph.AllocTabStops(uint32_t(n));
    for (int32_t k = 0; k < n; ++k) {
        const Value* element = array->GetElement(k);
        // An absent element is converted as undefined would be, so its number follows the same
        // version rules as any other conversion.
        double x = element ? element->ToNumber(env) : Value().ToNumber(env);
        // Fractions are cut and the low 32 bits kept: 10.7 becomes 10 and -1 becomes 4294967295.
        // The same number goes to the array and to the format, so both agree afterwards.
        auto stop = uint32_t(uint64_t(TruncateTo64(x)));
        array->SetElement(k, Value(double(stop)));
        paragraph.SetTabStop(uint32_t(k), stop);
    }
}

// Changes the held formats for field; v becomes the value the member keeps.
void ApplyField(Environment* env, TextFormatObject* self, Field field, Value& v) {
    TextFormat& tf = self->GetTextFormat();
    ParagraphFormat& pf = self->GetParagraphFormat();
    // Decided once, before any conversion replaces v. In the switch, a case that breaks lets the
    // end of the method turn v into null, and a case that returns keeps v as it stands.
    const bool empty = IsEmpty(v);
    // The member keeps the converted integer while only the format gets the clamped one:
    // leftMargin = 1000.9 reads back as 1000, but the held margin is 720.
    auto clampedInt = [&](int32_t low, int32_t high, int32_t* out) {
        int32_t i = v.ToInt32(env);
        v = Value(double(i));
        *out = Clamp(i, low, high);
    };
    int32_t i = 0;
    switch (field) {
    case Field::kNone:
        return;
    case Field::kAlign: {
        struct {
            const char* name;
            ParagraphFormat::Align align;
        } const kAligns[] = {{"left", ParagraphFormat::kAlignLeft},
                             {"right", ParagraphFormat::kAlignRight},
                             {"center", ParagraphFormat::kAlignCenter},
                             {"justify", ParagraphFormat::kAlignJustify}};
        // Only an exact match sets the alignment. Anything else, for example "Left" or "middle",
        // falls through to the clearing below just as null does.
        if (!empty) {
            RIr::ASString s = v.ToString(env);
            for (const auto& a : kAligns)
                if (std::strcmp(s.ToCStr(), a.name) == 0) {
                    pf.SetAlignment(a.align);
                    return;
                }
        }
        // The alignment value and its presence bit go together, so that no stale value remains
        // under a cleared bit.
        pf.flags = uint16_t(pf.flags & ~(ParagraphFormat::kAlignMask | ParagraphFormat::kAlignment));
        v.SetNull();
        return;
    }
    case Field::kBlockIndent:
    case Field::kLeftMargin:
    case Field::kRightMargin: {
        // Three properties share one path: slot points at the value and bit is its presence flag,
        // and both must name the same property.
        uint16_t* slot = field == Field::kBlockIndent  ? &pf.blockIndent
                         : field == Field::kLeftMargin ? &pf.leftMargin
                                                       : &pf.rightMargin;
        uint16_t bit = field == Field::kBlockIndent  ? ParagraphFormat::kBlockIndent
                       : field == Field::kLeftMargin ? ParagraphFormat::kLeftMargin
                                                     : ParagraphFormat::kRightMargin;
        // Zeroing the slot alone would read as a margin of 0 that was set; dropping the bit is
        // what lets a default show through in a merge.
        if (empty) {
            *slot = 0;
            pf.flags = uint16_t(pf.flags & ~bit);
            break;
        }
        clampedInt(0, 720, &i);
        *slot = uint16_t(i);
        pf.flags = uint16_t(pf.flags | bit);
        return;
    }
    case Field::kIndent:
    case Field::kLeading: {
        // Same scheme as the margins, but in signed slots, since these two may be negative, down
        // to -720.
        int16_t* slot = field == Field::kIndent ? &pf.indent : &pf.leading;
        uint16_t bit = field == Field::kIndent ? ParagraphFormat::kIndent : ParagraphFormat::kLeading;
        if (empty) {
            *slot = 0;
            pf.flags = uint16_t(pf.flags & ~bit);
            break;
        }
        clampedInt(-720, 720, &i);
        *slot = int16_t(i);
        pf.flags = uint16_t(pf.flags | bit);
        return;
    }
    case Field::kBold:
    case Field::kItalic:
    case Field::kUnderline:
    case Field::kKerning: {
        if (empty) {
            // A style property has two bits: one in style for its value, one in presence for
            // whether it was set. Clearing both tells null apart from an explicit false.
            const uint8_t styleBit = field == Field::kBold        ? TextFormat::kStyleBold
                                     : field == Field::kItalic    ? TextFormat::kStyleItalic
                                     : field == Field::kUnderline ? TextFormat::kStyleUnderline
                                                                  : TextFormat::kStyleKerning;
            const uint16_t presence = field == Field::kBold        ? TextFormat::kBold
                                      : field == Field::kItalic    ? TextFormat::kItalic
                                      : field == Field::kUnderline ? TextFormat::kUnderline
                                                                   : TextFormat::kKerning;
            tf.style = uint8_t(tf.style & ~styleBit);
            tf.presence = uint16_t(tf.presence & ~presence);
            break;
        }
        bool b = v.ToBool(env);
        // The member keeps the boolean, not what was assigned, so bold = 1 reads back as true.
        v = Value::Boolean(b);
        if (field == Field::kBold)
            tf.SetBold(b);
        else if (field == Field::kItalic)
            tf.SetItalic(b);
        else if (field == Field::kUnderline)
            tf.SetUnderline(b);
        else
            tf.SetKerning(b);
        return;
    }
    case Field::kBullet:
        if (empty) {
            // kBulletOn is the value and kBullet its presence; both are cleared for the same
            // reason as the style bits.
            pf.flags = uint16_t(pf.flags & ~(ParagraphFormat::kBullet | ParagraphFormat::kBulletOn));
            break;
        }
        v = Value::Boolean(v.ToBool(env));
        pf.SetBullet(v.GetBoolean());
        return;
    case Field::kColor: {
        if (empty) {
            // Back to opaque black, with the presence bit removed so that the colour no longer
            // counts as set.
            tf.color = 0xFF000000u;
            tf.presence = uint16_t(tf.presence & ~TextFormat::kColor);
            break;
        }
        // Going through a signed integer and then to unsigned makes the member read back as
        // positive: -1 becomes 4294967295.
        auto c = uint32_t(v.ToInt32(env));
        v = Value(double(c));
        tf.SetColor(c);
        return;
    }
    case Field::kFont: {
        if (empty) {
            // Both ways of naming a font are marked as unset, whichever of them was in use.
            tf.presence = uint16_t(tf.presence & ~(TextFormat::kFontList | TextFormat::kSingleFont));
            break;
        }
        RIr::ASString s = v.ToString(env);
        // The member keeps the converted string, so a number assigned as font reads back as text.
        v = Value::String(s.GetEntry());
        tf.SetFontList(s.ToCStr(), ptrdiff_t(s.GetSize()));
        return;
    }
    case Field::kSize: {
        if (empty) {
            tf.fontSize = 0;
            tf.presence = uint16_t(tf.presence & ~TextFormat::kFontSize);
            break;
        }
        i = v.ToInt32(env);
        v = Value(double(i));
        // A negative size leaves the held size untouched, although the member still reads back as
        // the negative number.
        if (i < 0)
            return;
        // Sizes are held in twips and end at 127 pixels: for size = 200 the member says 200 while
        // the format holds 127 * 20 = 2540.
        if (i <= 127) {
            tf.SetFontSize(float(i));
        } else {
            tf.fontSize = 2540; // 127 pixels
            tf.presence = uint16_t(tf.presence | TextFormat::kFontSize);
        }
        return;
    }
    case Field::kTabStops: {
        if (empty) {
            pf.ClearTabStops();
            break;
        }
        // A value that is neither empty nor an Array changes neither the stops nor v, so the
        // member simply stores what was assigned.
        Object* o = v.GetKind() == Value::kObject ? v.GetObject() : nullptr;
        if (o && o->GetObjectType() == ObjectType::kArray)
            SetTabStopsFrom(env, pf, static_cast<ArrayObject*>(o));
        return;
    }
    case Field::kUrl: {
        if (empty) {
            // The url goes through a call of its own, unlike the properties above that clear a
            // presence bit here.
            tf.ClearUrl();
            break;
        }
        RIr::ASString s = v.ToString(env);
        v = Value::String(s.GetEntry());
        tf.SetUrl(s.ToCStr(), ptrdiff_t(s.GetSize()));
        return;
    }
    case Field::kLetterSpacing:
        if (empty) {
            tf.letterSpacing = 0.0f;
            tf.presence = uint16_t(tf.presence & ~TextFormat::kLetterSpacing);
            break;
        }
        // The limits are in pixels and the format holds twips, so a spacing of 2 is passed on as
        // 40.
        clampedInt(-720, 720, &i);
        tf.SetLetterSpacing(float(double(i) * 20.0));
        return;
    case Field::kAlpha:
        if (empty) {
            // Without an alpha the colour is opaque, so the top byte is filled and the 24 colour
            // bits are left alone.
            tf.color |= 0xFF000000u;
            tf.presence = uint16_t(tf.presence & ~TextFormat::kAlpha);
            break;
        }
        // Script gives a percentage and the format takes a byte. The result is truncated: 50 gives
        // 127.5 and so 127, and 100 gives 255.
        clampedInt(0, 100, &i);
        tf.SetAlpha(uint8_t(double(i) * 255.0 / 100.0));
        return;
    }
    v.SetNull(); // an empty value clears the property and reads back as null
}

Object* CreateTextFormat(Environment* env) {
    return new (env->GetGlobalContext()->GetHeap()) TextFormatObject(env);
}

// new TextFormat(font, size, color, bold, italic, underline, url, target, align, leftMargin,
// rightMargin, indent, leading): each given argument assigned in that order.
void TextFormatConstructor(const FnCall& call) {
    static const char* const kOrder[] = {"font",        "size",   "color",  "bold",  "italic",
                                         "underline",   "url",    "target", "align", "leftMargin",
                                         "rightMargin", "indent", "leading"};
    // A call whose this is missing or of another type does nothing, since the members below make
    // sense only on a TextFormat object.
    Object* self = call.thisObject ? Object::FromInterface(call.thisObject) : nullptr;
    if (!self || self->GetObjectType() != ObjectType::kTextFormat)
        return;
    GlobalContext* global = call.env->GetGlobalContext();
    // Arguments past the thirteenth have no name in kOrder and are ignored. Those not given keep
    // the null the object was created with.
    const int32_t n = call.argCount < 13 ? call.argCount : 13;
    for (int32_t k = 0; k < n; ++k) {
        Value given(*call.Arg(k));
        // The virtual SetMember is used on purpose, because it converts each argument and updates
        // the held formats; a raw store would leave them unchanged. An argument of undefined
        // therefore clears its property.
        self->SetMember(call.env, global->CreateConstString(kOrder[k]), given, 0);
    }
}

void SetNumberMember(Object* object, const StringContext& st, const char* name, double n) {
    object->SetMemberRaw(st, st.global->CreateConstString(name), Value(n), 0);
}

// The scratch layout of getTextExtent: text measured with the object's formats over the
// defaults. W and H in twips; the font's ascent and descent in font units.
struct TextExtent {
    uint32_t width = 0;
    uint32_t height = 0;
    float ascent = 0.0f;
    float descent = 0.0f;
    // In twips, taken from the merged format, so the default size appears here when script set
    // none.
    uint16_t size = 0;
};

// Pixels to twips as a float, saturating at the float range (NaN stays NaN).
float WidthInTwips(double pixels) {
    // Narrowing a double beyond the float range is undefined behaviour, hence the two checks
    // before the cast.
    const double twips = pixels * 20.0;
    if (twips > double(FLT_MAX))
        return FLT_MAX;
    if (twips < -double(FLT_MAX))
        return -FLT_MAX;
    return float(twips);
}

void MeasureText(const TextFormatObject& self, RIr::MovieImpl* movie, RIr::FontManager* fonts,
                 const RIr::ASString& text, bool fixedWidth, double widthPixels, TextExtent* out) {
    Heap* heap = movie ? movie->GetHeap() : nullptr;
    Ptr<TextAllocator> allocator = AdoptRef(new TextAllocator(heap));
    Ptr<DocView> view = AdoptRef(new DocView(allocator.Get(), fonts, nullptr));
    view->GetDocument()->SetNewlineIsCr(true);
    // Without a width the view grows in both directions and the text breaks only at its own line
    // ends.
    view->SetAutoSizeX(true);
    view->SetAutoSizeY(true);
    if (fixedWidth) {
        // With a width the horizontal growth stops and lines wrap at that width. Vertical growth
        // stays on, so the rectangle can start with height 0.
        view->SetAutoSizeX(false);
        view->SetWordWrap();
        view->SetViewRect(Render::RectF(0.0f, 0.0f, WidthInTwips(widthPixels), 0.0f),
                          DocView::kViewRectUpdate);
    }
    view->SetMultiline(true);

    TextFormat defaults(heap);
    defaults.SetDefaults();
    // Merge returns a new reference, or null, in which case the document keeps its own defaults.
    // The reference is released at the end of the method.
    TextFormat* format = defaults.Merge(self.GetTextFormat());
    ParagraphFormat paragraphDefaults;
    paragraphDefaults.SetDefaults();
    ParagraphFormat* paragraph = paragraphDefaults.Merge(self.GetParagraphFormat());
    if (format)
        view->GetDocument()->SetDefaultTextFormat(*format);
    if (paragraph)
        view->GetDocument()->SetDefaultParagraphFormat(*paragraph);
    // The default formats are in place before the text is, and Format must run before the sizes
    // are read.
    view->SetText(text.ToCStr(), ptrdiff_t(text.GetSize()));
    view->Format();
    out->width = view->GetTextWidth();
    out->height = view->GetTextHeight();

    // Falls back to the plain defaults when the merge gave nothing. used may refer to *format, so
    // format has to outlive the font lookup.
    const TextFormat& used = format ? *format : defaults;
    out->size = used.fontSize;
    uint32_t flags = 0x10u | (used.IsBold() ? 2u : 0u) | (used.IsItalic() ? 1u : 0u);
    Ptr<RIr::FontHandle> handle;
    if (fonts)
        handle = AdoptRef(fonts->FindFont(used.GetFontList().ToCStr(), flags, true, nullptr));
    const RIr::Font* font = handle ? handle->GetFont() : nullptr;
    // Zero stands for a font that was not found; getTextExtent replaces it with fixed proportions.
    out->ascent = font ? font->GetAscent() : 0.0f;
    out->descent = font ? font->GetDescent() : 0.0f;
    if (paragraph)
        paragraph->Release();
    if (format)
        format->Release();
    view->Close();
}

uint32_t TruncateToUInt32(float x) {
    // The negated test sends NaN to 0 together with zero and negative numbers, and the next line
    // saturates instead of overflowing.
    if (!(x > 0.0f))
        return 0;
    return x >= 4294967296.0f ? 0xFFFFFFFFu : uint32_t(x);
}

void TextFormatGetTextExtent(const FnCall& call) {
    // Set first so that each early return below answers undefined.
    call.result->SetUndefined();
    if (call.argCount < 1)
        return;
    auto* self = static_cast<TextFormatObject*>(call.CheckThisPtr(ObjectType::kTextFormat, "TextFormat"));
    if (!self)
        return;
    Environment* env = call.env;
    Ptr<RIr::DisplayObjectBase> target(env->GetTarget());
    if (!target)
        return;
    // Converting the arguments may run script that drops the last other reference to this object,
    // whose formats are still needed for measuring.
    ObjectHold holdSelf(self);
    GlobalContext* global = env->GetGlobalContext();
    const StringContext& st = env->GetStringContext();
    RIr::ASString text = call.Arg(0)->ToString(env);
    MovieRoot* root = MovieRoot::FromMovie(target->GetMovieImpl());
    RIr::MovieImpl* movie = root ? root->GetMovie() : nullptr;
    RIr::FontManager* fonts = target->GetFontManager();
    // The target's own font manager is preferred; the movie's is asked only when the target has
    // none. Both may be missing, and then no font is looked up.
    if (!fonts && movie)
        fonts = movie->FindFontManager(nullptr);
    // Before version 7 a second argument is ignored altogether and not even converted.
    const bool fixedWidth = env->GetVersion() >= 7 && call.argCount >= 2;
    const double width = fixedWidth ? call.Arg(1)->ToNumber(env) : 0.0;

    TextExtent extent;
    MeasureText(*self, movie, fonts, text, fixedWidth, width, &extent);

    Object* result = new (global->GetHeap()) Object(env);
    if (!result)
        return;
    const double w = double(extent.width), h = double(extent.height);
    // The field sizes add 80 twips, or 4 pixels, to the text: a width of 1000 twips gives width 50
    // and textFieldWidth 54.
    SetNumberMember(result, st, "textFieldWidth", (w + 80.0) * 0.05);
    SetNumberMember(result, st, "textFieldHeight", (h + 80.0) * 0.05);
    SetNumberMember(result, st, "width", w * 0.05);
    SetNumberMember(result, st, "height", h * 0.05);
    // Font units are taken as 1024 to the em. A missing ascent counts as 960, and a missing
    // descent as the rest of the em, which is 64 for that ascent.
    float a = extent.ascent != 0.0f ? extent.ascent : 960.0f;
    float d = extent.descent != 0.0f ? extent.descent : 1024.0f - a;
    // Twips per font unit. For a 12 pixel font size is 240 and scale 0.234375; an ascent of 960
    // then gives 225 twips, or 11.25 pixels, stored as 11.
    const float scale = float(extent.size) * 0.05f * 20.0f / 1024.0f;
    SetNumberMember(result, st, "ascent", double(TruncateToUInt32(scale * a * 0.05f)));
    SetNumberMember(result, st, "descent", double(TruncateToUInt32(scale * d * 0.05f)));
    call.result->SetObject(result);
    ReleaseObject(result);
}

// The pair of nulls ends the table, so new methods go above it.
const MethodEntry kTextFormatMethods[] = {
    {"getTextExtent", TextFormatGetTextExtent},
    {nullptr, nullptr},
};

FunctionRef BuildTextFormatClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(
        global, {kTextFormatClassId, TextFormatConstructor, CreateTextFormat, kTextFormatMethods});
}

} // namespace TextFormatNatives

// Members are created with raw stores, which skip ApplyField, so building an object converts
// nothing. They start as null and cannot be deleted by script.
TextFormatObject::TextFormatObject(Environment* env)
    : Object(env), textFormat_(env->GetGlobalContext()->GetHeap()) {
    const StringContext& st = env->GetStringContext();
    GlobalContext* global = st.global;
    if (Object* prototype = global->GetPrototype(TextFormatNatives::kTextFormatClassId))
        SetPrototype(st, prototype);
    const Value null = Value::Null();
    for (const char* name : TextFormatNatives::kCommonMembers)
        SetMemberRaw(st, global->CreateConstString(name), null, Value::kDontDelete);
    // This condition has to match the version test in FieldOf, or a member would exist whose
    // assignment never reaches the format.
    if (st.version >= 8) {
        SetMemberRaw(st, global->CreateConstString("kerning"), null, Value::kDontDelete);
        SetMemberRaw(st, global->CreateConstString("letterSpacing"), null, Value::kDontDelete);
    }
    if (global->IsExtensionsEnabled())
        SetMemberRaw(st, global->CreateConstString("alpha"), null, Value::kDontDelete);
}

bool TextFormatObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                                 uint8_t flags) {
    TextFormatNatives::Field field = TextFormatNatives::FieldOf(
        name.ToCStr(), env->GetVersion(), env->GetGlobalContext()->IsExtensionsEnabled());
    if (field == TextFormatNatives::Field::kNone)
        return Object::SetMember(env, name, value, flags);
    // The formats change first: a member that refuses the store still gets them.
    ObjectHold hold(this); // conversions may run script
    // Works on a copy, because ApplyField rewrites it to what the member should hold: after size =
    // "12.9" the member is the number 12.
    Value v(value);
    TextFormatNatives::ApplyField(env, this, field, v);
    return Object::SetMember(env, name, v, flags);
}

// Makes the object mirror an engine format. The format is copied into the object first, and the
// members are then derived from that copy, with null for each property whose presence bit is off.
void TextFormatObject::SetFromTextFormat(TextFormatObject* object, const StringContext& st,
                                         const TextFormat& format) {
    if (!object)
        return;
    TextFormat& held = object->textFormat_;
    held.Assign(format);
    GlobalContext* global = st.global;
    auto store = [&](const char* name, uint16_t bit, const Value& present) {
        object->SetMemberRaw(st, global->CreateConstString(name), held.Has(bit) ? present : Value::Null(), 0);
    };
    store("bold", TextFormat::kBold, Value::Boolean(held.IsBold()));
    store("italic", TextFormat::kItalic, Value::Boolean(held.IsItalic()));
    store("underline", TextFormat::kUnderline, Value::Boolean(held.IsUnderline()));
    // Raw storing keeps fractions here: 250 twips read as 12.5, which an ordinary assignment would
    // cut to 12.
    store("size", TextFormat::kFontSize, Value(double(float(held.fontSize) * 0.05f)));
    {
        const String& list = held.GetFontList();
        Value font = Value::Null();
        if (held.Has(TextFormat::kFontList))
            font = Value::String(global->CreateString(list).GetEntry());
        object->SetMemberRaw(st, global->CreateConstString("font"), font, 0);
    }
    // Only the 24 colour bits are shown to script; the top byte is the alpha.
    store("color", TextFormat::kColor, Value(double(held.color & 0xFFFFFFu)));
    store("letterSpacing", TextFormat::kLetterSpacing, Value(double(held.letterSpacing * 0.05f)));
    store("kerning", TextFormat::kKerning, Value::Boolean(held.IsKerning()));
    {
        Value url = Value::Null();
        if (held.HasUrl())
            url = Value::String(global->CreateString(held.url).GetEntry());
        object->SetMemberRaw(st, global->CreateConstString("url"), url, 0);
    }
    if (global->IsExtensionsEnabled())
        store("alpha", TextFormat::kColor, Value(double(held.color >> 24) * 100.0 / 255.0));
}

// The paragraph counterpart of SetFromTextFormat. Indents and margins are already held in the
// units script uses, so they are stored without scaling.
void TextFormatObject::SetFromParagraphFormat(TextFormatObject* object, const StringContext& st,
                                              const ParagraphFormat& format) {
    if (!object)
        return;
    ParagraphFormat& held = object->paragraphFormat_;
    held.Assign(format);
    GlobalContext* global = st.global;
    auto store = [&](const char* name, uint16_t bit, const Value& present) {
        object->SetMemberRaw(st, global->CreateConstString(name), held.Has(bit) ? present : Value::Null(), 0);
    };
    store("align", ParagraphFormat::kAlignment,
          Value::String(
              global->CreateConstString(TextFormatNatives::AlignName(held.GetAlignment())).GetEntry()));
    store("bullet", ParagraphFormat::kBullet, Value::Boolean((held.flags & ParagraphFormat::kBulletOn) != 0));
    store("blockIndent", ParagraphFormat::kBlockIndent, Value(double(held.blockIndent)));
    store("indent", ParagraphFormat::kIndent, Value(double(held.indent)));
    store("leading", ParagraphFormat::kLeading, Value(double(held.leading)));
    store("leftMargin", ParagraphFormat::kLeftMargin, Value(double(held.leftMargin)));
    store("rightMargin", ParagraphFormat::kRightMargin, Value(double(held.rightMargin)));
    Value stops = Value::Null();
    // Stops that are set but empty give an empty Array, while stops that are not set give null. A
    // failed allocation also leaves null.
    if (held.Has(ParagraphFormat::kTabStops)) {
        auto* array = new (global->GetHeap()) ArrayObject(global->GetCollector(), global->GetHeap());
        if (array) {
            if (Object* arrayPrototype = global->GetPrototype(BuiltinNames::kArray))
                array->SetPrototype(st, arrayPrototype);
            uint32_t count = 0;
            const uint32_t* values = held.GetTabStops(&count);
            if (!values)
                count = 0;
            if (array->Resize(int32_t(count)))
                for (uint32_t k = 0; k < count; ++k)
                    array->SetElement(int32_t(k), Value(double(values[k])));
            // stops must hold the array before the creation reference is given up, as it is the
            // only other holder until the member is stored.
            stops.SetObject(array);
            ReleaseObject(array);
        }
    }
    object->SetMemberRaw(st, global->CreateConstString("tabStops"), stops, 0);
}

// Constructs through the global name "TextFormat", so script that replaced that class has its own
// constructor run. An object of another type is released here and null returned, which callers
// must expect.
TextFormatObject* TextFormatObject::Create(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    Object* made =
        env->ConstructObjectByName(global->GetGlobalObject(), global->CreateConstString("TextFormat"), 0, -1);
    if (made && made->GetObjectType() != ObjectType::kTextFormat) {
        ReleaseObject(made);
        return nullptr;
    }
    return static_cast<TextFormatObject*>(made);
}

// Checks the type before the cast, so a value that is no object or some other object gives null.
TextFormatObject* TextFormatObject::FromValue(Environment* env, const Value& value) {
    Object* o = value.ToObject(env);
    return o && o->GetObjectType() == ObjectType::kTextFormat ? static_cast<TextFormatObject*>(o) : nullptr;
}

// Registers the build function under the class name, and passes on whether the registration
// succeeded.
bool RegisterTextFormatClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("TextFormat"),
                                        TextFormatNatives::BuildTextFormatClass);
}

} // namespace AS2
} // namespace Rediduduv
