// The members of flash.text.TextField: each reads or changes the player text field, converting
// between script units (pixels, 1-based lines, strings) and the field's (twips, 0-based lines,
// option bits). No member throws: out-of-range indexes answer -1, "" or null.
#include "as3/classes/text/TextFieldMembers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/classes/text/TextFormatInstance.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/object/StringManager.h"
#include "rir/movie/MovieImpl.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextFormat.h"
#include "text/field/EditorKit.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The field flag of auto-size (the others are the field's own).
constexpr uint32_t kAutoSizeFlag = 0x00000001;
// For script points on their way to the view: 12.5 pixels become 250 twips.
constexpr float kTwipsPerPixel = 20.0f;

// Whole twips read as the pixel literal they stand for (3187 gives 159.35, not the float product).
double PixelsOf(double twips) {
    return twips / 20.0;
}

// Null when self is not an object, not a display object, or a display object other than a text
// field. Every member starts here or in ViewOf and must handle null, since script can call a
// member on a foreign object.
AS3TextField* FieldOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    return object ? AS3TextField::FromDisplayObject(object->GetDisplayObject()) : nullptr;
}

// For members that need just the layout and document side; null follows from FieldOf.
DocView* ViewOf(const AS3Value& self) {
    AS3TextField* field = FieldOf(self);
    return field ? field->GetDocView() : nullptr;
}

// Absent and undefined arguments give the fallback; null is converted like other values. A failed
// conversion also gives the fallback but can leave an exception pending, so ReplaceText,
// GetTextFormat, SetTextFormat and SetSelection test for one before they act on the number.
int32_t IntArg(uint32_t argc, AS3Value* argv, uint32_t i, int32_t fallback) {
    int32_t v = fallback;
    if (i < argc && !argv[i].IsUndefined() && !argv[i].ToInt32(v))
        return fallback;
    return v;
}

// An absent argument stays NaN, so a caller has to be ready for NaN before it casts to an integer.
double NumberArg(uint32_t argc, AS3Value* argv, uint32_t i) {
    double v = std::nan("");
    if (i < argc)
        argv[i].ToNumber(v);
    return v;
}

// A setter called without an argument switches its property off.
bool BoolArg(uint32_t argc, AS3Value* argv) {
    return argc > 0 && argv[0].ToBoolean();
}

// The argument's text; false for null or undefined (and a failed conversion).
bool TextArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, RIr::ASString& out) {
    // False has two meanings, nothing given and conversion failed. A caller that treats them
    // differently, as SetRestrict does, must look for a pending exception.
    if (i >= argc || argv[i].IsNullOrUndefined())
        return false;
    return NativeArgs::ToText(vm, argv[i], out);
}

// The size is in UTF-8 bytes, not characters, and is passed on so that the length does not depend
// on a terminator.
void SetText(VM& vm, AS3Value& result, const char* utf8, size_t size) {
    result.SetString(vm.GetStringManager().CreateFromChars(utf8, size));
}

// While a sheet is attached, appendText, replaceText, replaceSelectedText and the
// defaultTextFormat setter do nothing, and the type setter refuses "input".
bool StyleSheetAttached(AS3TextField* field) {
    return field->GetStyleSheetObject() != nullptr;
}

// The version test comes before the cast because the script root is treated as MovieRootServices
// just when it reports version 2. Otherwise the message is dropped.
void Log(VM& vm, const char* text) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    if (movie && movie->GetScriptRoot() && movie->GetScriptRoot()->GetAVMVersion() == 2)
        static_cast<MovieRootServices*>(movie->GetScriptRoot())->Output(2, text, strlen(text));
}

// Gives every member the one signature that the method table stores. A result that a member does
// not set keeps what the caller put there.
#define RD_TF(name) void name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv)
#define RD_UNUSED (void)vm, (void)result, (void)argc, (void)argv

// ---- text

RD_TF(GetTextMember) {
    RD_UNUSED;
    if (AS3TextField* f = FieldOf(self)) {
        // False asks for the plain text; the htmlText getter passes true to get the markup.
        String text = f->GetText(false);
        SetText(vm, result, text.ToCStr(), text.GetSize());
    }
}
// Null sets the empty text, while undefined goes through the text conversion. If that conversion
// fails, the field keeps its old text.
RD_TF(SetTextMember) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || (argc > 0 && !argv[0].IsNull() && !NativeArgs::ToText(vm, argv[0], text)))
        return;
    // The first argument of SetFieldFlags holds the bits to set and the second the bits to clear.
    // Plain text ends HTML mode, and this is done before the new text goes in.
    if (f->GetFieldFlags() & TextField::kHtml)
        f->SetFieldFlags(TextField::kTextChanged, TextField::kHtml);
    // The guard lives until the member returns, so the whole text change happens inside its scope.
    AS3TextField::ScriptEdit edit(f);
    f->SetTextValue(text.ToCStr(), false, true);
}
RD_TF(GetHtmlText) {
    RD_UNUSED;
    if (AS3TextField* f = FieldOf(self)) {
        String text = f->GetText(true);
        SetText(vm, result, text.ToCStr(), text.GetSize());
    }
}
// Mirror of SetTextMember: null sets the empty text, and a failed conversion changes nothing.
RD_TF(SetHtmlText) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || (argc > 0 && !argv[0].IsNull() && !NativeArgs::ToText(vm, argv[0], text)))
        return;
    // The field is put into HTML mode before the markup is handed over. If it was in that mode
    // already, the flags stay as they are.
    if (!(f->GetFieldFlags() & TextField::kHtml))
        f->SetFieldFlags(TextField::kHtml | TextField::kTextChanged);
    AS3TextField::ScriptEdit edit(f);
    f->SetTextValue(text.ToCStr(), true, true);
}
RD_TF(GetLength) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    result.SetInt(view ? int32_t(view->GetDocument()->GetLength()) : 0);
}
// Null and undefined append nothing here, because TextArg rejects both.
RD_TF(AppendText) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || StyleSheetAttached(f) || !TextArg(vm, argc, argv, 0, text))
        return;
    // UTF-16 units, so characters above U+FFFF travel as their surrogate pairs.
    Utf16Text wide = NativeArgs::ToUtf16(text);
    f->GetDocView()->AppendText(wide.c_str(), ptrdiff_t(wide.size()));
    // The text went straight to the view, past the field, so the field has to be told separately
    // that its text changed.
    f->SetFieldFlags(TextField::kTextChanged);
    f->MarkTextChanged();
}

// Replaces [begin, end) and gives the new text the formats given.
void ReplaceWithFormats(AS3TextField* f, const Utf16Text& wide, size_t begin, size_t end,
                        const Ptr<TextFormat>& textFormat, const Ptr<ParagraphFormat>& paragraphFormat) {
    // Held across the replacement and both format calls, so they form one edit.
    AS3TextField::ScriptEdit edit(f);
    f->ReplaceText(wide.c_str(), wide.size(), begin, end);
    DocView* view = f->GetDocView();
    // Formats are applied after the replacement because their range counts units of the new text.
    // Replacing [3, 5) with four units formats [3, 7). A null format leaves the new text with what
    // ReplaceText gave it.
    if (paragraphFormat)
        view->SetParagraphFormat(*paragraphFormat, begin, begin + wide.size());
    if (textFormat)
        view->SetTextFormat(*textFormat, begin, begin + wide.size());
    f->MarkTextChanged();
}

// Replaces [begin, end) and keeps the look of the text at begin. Missing or failed indexes become
// -1 and end the call, as does a reversed range; begin equal to end inserts without removing.
RD_TF(ReplaceText) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    const int32_t begin = IntArg(argc, argv, 0, -1);
    const int32_t end = IntArg(argc, argv, 1, -1);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || vm.IsExceptionPending() || StyleSheetAttached(f) || begin < 0 || end < 0 || end < begin)
        return;
    // Null stands for the empty text, which makes the call a plain deletion of the range.
    if (argc > 2 && !argv[2].IsNull() && !NativeArgs::ToText(vm, argv[2], text))
        return;
    DocView* view = f->GetDocView();
    StyledText* doc = view->GetDocument();
    const size_t length = doc->GetLength();
    // Held: the interned formats may go with the replaced text.
    const TextFormat* tf = doc->GetDefaultTextFormat();
    // The document defaults serve when begin is at or past the end, where there is no character to
    // take formats from.
    const ParagraphFormat* pf = doc->GetDefaultParagraphFormat();
    // Must run before the edit, while the character at begin is still the old one.
    if (size_t(begin) < length)
        doc->GetTextAndParagraphFormat(size_t(begin), &tf, &pf);
    // The cast is there because Ptr takes a non-const pointer in order to count references.
    Ptr<TextFormat> textFormat(const_cast<TextFormat*>(tf));
    Ptr<ParagraphFormat> paragraphFormat(const_cast<ParagraphFormat*>(pf));
    const Utf16Text wide = NativeArgs::ToUtf16(text);
    ReplaceWithFormats(f, wide, size_t(begin), size_t(end), textFormat, paragraphFormat);
    if (EditorKit* kit = f->GetEditorKit()) {
        // The length the text has after the edit: 10 units with [2, 5) replaced by four gives 10 +
        // 4 - 3 = 11. A caret at 13 is then pulled back to 11, and one at 8 stays. The sum is
        // signed so that the subtraction cannot wrap.
        const int64_t after = int64_t(length) + int64_t(wide.size()) - (int64_t(end) - begin);
        if (kit->GetCursorPos() != EditorKit::kNoCaret && after >= 0 && uint64_t(after) < kit->GetCursorPos())
            kit->SetCursorPos(uint64_t(after), false);
    }
}
// Unlike ReplaceText, this gives the new text the default formats of the document, not those found
// at the start of the selection.
RD_TF(ReplaceSelectedText) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Without an editor kit there is no selection to replace.
    if (!f || StyleSheetAttached(f) || !f->GetEditorKit())
        return;
    if (argc > 0 && !argv[0].IsNull() && !NativeArgs::ToText(vm, argv[0], text))
        return;
    StyledText* doc = f->GetDocView()->GetDocument();
    // Held for the same reason as in ReplaceText: the edit may drop the document's own references.
    Ptr<TextFormat> textFormat(const_cast<TextFormat*>(doc->GetDefaultTextFormat()));
    Ptr<ParagraphFormat> paragraphFormat(const_cast<ParagraphFormat*>(doc->GetDefaultParagraphFormat()));
    // Both ends are read before the edit, since replacing the text can move the selection.
    const size_t begin = size_t(f->GetBeginIndex());
    const size_t end = size_t(f->GetEndIndex());
    const Utf16Text wide = NativeArgs::ToUtf16(text);
    ReplaceWithFormats(f, wide, begin, end, textFormat, paragraphFormat);
    // Leaves the caret behind the inserted text: a selection starting at 3 replaced by four units
    // puts it at 7. The kit is fetched again because the edit ran in between.
    if (EditorKit* kit = f->GetEditorKit())
        kit->SetCursorPos(begin + wide.size(), false);
}

// ---- formats

// A new TextFormat filled from the engine formats; null when it could not be made.
void MakeTextFormat(VM& vm, const ParagraphFormat& paragraph, const TextFormat& text, AS3Value& result) {
    // Create writes the new object into result, so a failed fill has to set null again or script
    // would get a half-filled format.
    result.SetNull();
    TextFormatInstance* made = TextFormatInstance::Create(vm, result);
    if (made && !made->FromEngineFormats(paragraph, text))
        result.SetNull();
}

// Answers a new TextFormat object on each call; changing that object does not change the field
// until script assigns it back.
RD_TF(GetDefaultTextFormat) {
    RD_UNUSED;
    result.SetNull();
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    StyledText* doc = f->GetDocView()->GetDocument();
    const TextFormat* tf = doc->GetDefaultTextFormat();
    const ParagraphFormat* pf = doc->GetDefaultParagraphFormat();
    // Empty formats stand in when the document has no defaults, so script still gets a format
    // object.
    const TextFormat noText;
    const ParagraphFormat noParagraph;
    MakeTextFormat(vm, pf ? *pf : noParagraph, tf ? *tf : noText, result);
}
// Null or undefined raises TypeError 2007, while an object that is not a TextFormat is ignored.
// The given format is merged into the defaults, so properties it leaves unset keep their current
// values.
RD_TF(SetDefaultTextFormat) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f || argc == 0)
        return;
    if (argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    TextFormatInstance* format = TextFormatInstance::FromValue(argv[0]);
    if (!format || StyleSheetAttached(f))
        return;
    TextFormat text;
    ParagraphFormat paragraph;
    // Both halves are converted before either default is touched, so a failure leaves the pair as
    // it was.
    if (!format->ToEngineFormats(paragraph, text))
        return;
    StyledText* doc = f->GetDocView()->GetDocument();
    // Every property set in the given format replaces the current default's.
    if (const TextFormat* current = doc->GetDefaultTextFormat()) {
        // Merge hands over a new format with one reference, which AdoptRef takes without adding
        // another. If it gives null, the current default stays.
        Ptr<TextFormat> merged = AdoptRef(current->Merge(text));
        if (merged)
            doc->SetDefaultTextFormat(*merged);
    } else {
        doc->SetDefaultTextFormat(text);
    }
    // The paragraph half follows the same steps, because one script format covers both character
    // and paragraph properties.
    if (const ParagraphFormat* current = doc->GetDefaultParagraphFormat()) {
        Ptr<ParagraphFormat> merged = AdoptRef(current->Merge(paragraph));
        if (merged)
            doc->SetDefaultParagraphFormat(*merged);
    } else {
        doc->SetDefaultParagraphFormat(paragraph);
    }
    f->SetFieldFlags(TextField::kTextChanged);
}
// Answers one format for a range, and null when there is no field or an argument conversion raised
// an exception.
RD_TF(GetTextFormat) {
    RD_UNUSED;
    result.SetNull();
    AS3TextField* f = FieldOf(self);
    int32_t begin = IntArg(argc, argv, 0, -1);
    int32_t end = IntArg(argc, argv, 1, -1);
    if (!f || vm.IsExceptionPending())
        return;
    // Begin has to be settled before end, which is computed from it. With both arguments left out
    // the range becomes [0, 1).
    if (begin == -1)
        begin = 0;
    // A missing end means one character: getTextFormat(4) reads [4, 5).
    if (end == -1)
        end = begin + 1;
    // A reversed range answers the format as constructed, every property null.
    if (end < begin || begin < 0) {
        TextFormatInstance::Create(vm, result);
        return;
    }
    TextFormat text;
    ParagraphFormat paragraph;
    StyledText* doc = f->GetDocView()->GetDocument();
    // An empty range, or one that starts at or past the end of the text, skips the query and
    // answers a format with nothing set.
    if (size_t(begin) < doc->GetLength() && end > begin)
        doc->GetRangeTextAndParagraphFormat(&text, &paragraph, size_t(begin), size_t(end));
    MakeTextFormat(vm, paragraph, text, result);
}
// Applies a format to [begin, end). The indexes are arguments 1 and 2 here, one place further on
// than in GetTextFormat. A null or foreign format ends the call silently.
RD_TF(SetTextFormat) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    TextFormatInstance* format = argc > 0 ? TextFormatInstance::FromValue(argv[0]) : nullptr;
    int32_t begin = IntArg(argc, argv, 1, -1);
    int32_t end = IntArg(argc, argv, 2, -1);
    if (!f || !format || vm.IsExceptionPending())
        return;
    // A missing end reaches to the end of the text: the largest int32 is cut down to the length
    // below. Together with begin -1 becoming 0, setTextFormat(format) covers everything.
    if (end == -1)
        end = 0x7FFFFFFF;
    if (begin == -1)
        begin = 0;
    if (end < begin || begin < 0)
        return;
    TextFormat text;
    ParagraphFormat paragraph;
    if (!format->ToEngineFormats(paragraph, text))
        return;
    DocView* view = f->GetDocView();
    const size_t length = view->GetDocument()->GetLength();
    // Stop is clamped first and start then to stop, so start can never pass it. With 10 units,
    // [12, 20) becomes the empty range [10, 10) and [4, 20) becomes [4, 10).
    const size_t stop = std::min(size_t(end), length);
    const size_t start = std::min(size_t(begin), stop);
    view->SetTextFormat(text, start, stop);
    view->SetParagraphFormat(paragraph, start, stop);
    f->MarkTextChanged();
}

// ---- auto-size, multiline, word wrap

void ReapplyAutoSize(AS3TextField* f) {
    // Run by the autoSize, multiline and wordWrap setters after a real change, because the view's
    // two axis settings are derived from the flag and the wrap state together.
    DocView* view = f->GetDocView();
    const bool on = (f->GetFieldFlags() & kAutoSizeFlag) != 0;
    // Wrapped lines need a fixed width to break against, so with word wrap on the field grows in
    // height alone.
    view->SetAutoSizeX(on && !view->IsWordWrap());
    view->SetAutoSizeY(on);
    // The size of the field may now differ, which is flagged apart from the text change.
    f->SetFieldFlags(TextField::kGeometryChanged);
    f->MarkTextChanged();
}

RD_TF(GetAutoSize) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    const char* name = "none";
    if (f && (f->GetFieldFlags() & kAutoSizeFlag)) {
        // The position in this list is the anchor number, and SetAutoSize uses the same order.
        // Changing one list without the other would make the property read back a different word.
        static const char* const kNames[] = {"left", "right", "center"};
        const uint8_t anchor = f->GetDocView()->GetAutoSizeAnchor();
        // Guards the lookup: an anchor of 3 or more answers the empty string instead of reading
        // past the list.
        name = anchor < 3 ? kNames[anchor] : "";
    }
    result.SetString(vm.GetStringManager().CreateFromCString(name));
}
// Null, undefined and failed conversions leave the setting alone. "none" clears the flag and
// resets the anchor to 0, the number that "left" also uses.
RD_TF(SetAutoSize) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || !TextArg(vm, argc, argv, 0, text))
        return;
    DocView* view = f->GetDocView();
    // The old flag and anchor are kept to find out at the end whether anything really changed.
    const uint32_t oldFlags = f->GetFieldFlags();
    const uint8_t oldAnchor = view->GetAutoSizeAnchor();
    // Comparison is exact and case-sensitive, over the full length of the script string.
    const std::string value(text.ToCStr(), text.GetSize());
    if (value == "none") {
        f->SetFieldFlags(0, kAutoSizeFlag);
        view->SetAutoSizeAnchor(0);
        view->RequestReformat(0);
    } else {
        f->SetFieldFlags(kAutoSizeFlag);
        static const char* const kNames[] = {"left", "right", "center"};
        for (uint8_t i = 0; i < 3; ++i)
            if (value == kNames[i]) {
                view->SetAutoSizeAnchor(i);
                view->RequestReformat(0);
            }
    }
    // Both parts are needed. Going from "none" to "left" keeps anchor 0 and shows up in the flag
    // alone, while "left" to "right" keeps the flag and shows up in the anchor alone. The XOR
    // leaves the auto-size bit set just when it flipped.
    if (view->GetAutoSizeAnchor() != oldAnchor || ((oldFlags ^ f->GetFieldFlags()) & kAutoSizeFlag))
        ReapplyAutoSize(f);
    f->MarkTextChanged();
}
RD_TF(GetMultiline) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    result.SetBool(view && view->IsMultiline());
}
RD_TF(SetMultiline) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    const bool on = BoolArg(argc, argv);
    // Setting the current value again skips the axis update and the geometry flag.
    if (f->GetDocView()->IsMultiline() != on) {
        f->GetDocView()->SetMultiline(on);
        ReapplyAutoSize(f);
    }
    f->MarkTextChanged();
}
RD_TF(GetWordWrap) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    result.SetBool(view && view->IsWordWrap());
}
RD_TF(SetWordWrap) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    const bool on = BoolArg(argc, argv);
    DocView* view = f->GetDocView();
    // Switching wrap changes whether the width may follow the text, so the axis settings must be
    // derived again. With auto-size on, turning wrap on leaves just the height automatic.
    if (view->IsWordWrap() != on) {
        if (on)
            view->SetWordWrap();
        else
            view->ClearWordWrap();
        ReapplyAutoSize(f);
    }
    f->MarkTextChanged();
}

// ---- scrolling and metrics (each query lays the lines out first when needed)

RD_TF(GetScrollH) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // The view scrolls in twips; the cast drops the fraction, so 130 twips read as 6 pixels.
    result.SetInt(view ? int32_t(double(view->GetHScroll()) * 0.05) : 0);
}
RD_TF(SetScrollH) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    double v = NumberArg(argc, argv, 0);
    // Written as a negated test so that NaN, which fails every comparison, becomes 0 along with
    // negative values.
    if (!(v > 0.0))
        v = 0.0;
    // Scales to twips, so 12.5 pixels store 250. The cap is the largest uint32 value; without it
    // the cast of a huge number or infinity would be undefined.
    f->GetDocView()->SetHScroll(uint32_t(std::fmin(v * 20.0, 4294967295.0)));
    f->MarkTextChanged();
}
RD_TF(GetMaxScrollH) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // Same units and truncation as scrollH, so script can compare the two directly.
    result.SetInt(view ? int32_t(double(view->GetMaxHScroll()) * 0.05) : 0);
}
RD_TF(GetScrollV) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // The first line is 0 in the view and 1 in script. An answer of 0 therefore means there is no
    // field.
    result.SetInt(view ? int32_t(view->GetVScroll()) + 1 : 0);
}
RD_TF(SetScrollV) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    const int32_t v = IntArg(argc, argv, 0, 0);
    f->GetDocView()->SetVScroll(v <= 0 ? 0u : uint32_t(v - 1));
    f->MarkTextChanged();
}
RD_TF(GetMaxScrollV) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // Shifted by one like scrollV, so scrollV = maxScrollV asks for the last position.
    result.SetInt(view ? int32_t(view->GetMaxVScroll()) + 1 : 0);
}
RD_TF(GetBottomScrollV) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // This too is a line position and is shifted to start at 1.
    result.SetInt(view ? int32_t(view->GetBottomVScroll()) + 1 : 0);
}
RD_TF(GetNumLines) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // A count and not a position, so it is not shifted.
    result.SetInt(view ? int32_t(view->GetLinesCount()) : 0);
}
RD_TF(GetTextWidth) {
    RD_UNUSED;
    // The width keeps its fraction as a Number, unlike the integer scroll positions. Without a
    // field the result stays as the caller left it.
    if (DocView* view = ViewOf(self))
        result.SetNumber(PixelsOf(double(view->GetTextWidth())));
}
RD_TF(GetTextHeight) {
    RD_UNUSED;
    if (DocView* view = ViewOf(self))
        result.SetNumber(PixelsOf(double(view->GetTextHeight())));
}

// ---- line and character queries

RD_TF(GetCharIndexAtPoint) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // The view hit-tests in twips, so the point is scaled first; a missing coordinate arrives as
    // NaN.
    const float x = float(NumberArg(argc, argv, 0)) * kTwipsPerPixel;
    const float y = float(NumberArg(argc, argv, 1)) * kTwipsPerPixel;
    result.SetInt(view ? int32_t(view->GetCharIndexAtPoint(x, y)) : -1);
}
RD_TF(GetLineIndexAtPoint) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // A line is found from its height in the field alone. The x argument is accepted but has no
    // effect.
    const float y = float(NumberArg(argc, argv, 1)) * kTwipsPerPixel;
    result.SetInt(view ? int32_t(view->GetLineIndexAtPoint(y)) : -1);
}
RD_TF(GetLineIndexOfChar) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t i = IntArg(argc, argv, 0, -1);
    // The sign is tested before the cast, since -1 as an unsigned index would be a huge position.
    // A missing argument is -1 too and gets the same answer.
    result.SetInt(view && i >= 0 ? int32_t(view->GetLineIndexOfChar(uint64_t(i))) : -1);
}
RD_TF(GetFirstCharInParagraph) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t i = IntArg(argc, argv, 0, -1);
    // The index may be that of any character in the paragraph; negative ones answer -1 without
    // asking the view.
    result.SetInt(view && i >= 0 ? int32_t(view->GetFirstCharInParagraph(uint64_t(i))) : -1);
}
RD_TF(GetParagraphLength) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t i = IntArg(argc, argv, 0, -1);
    // Takes a character index, not a paragraph number.
    result.SetInt(view && i >= 0 ? int32_t(view->GetParagraphLength(uint64_t(i))) : -1);
}
RD_TF(GetLineLength) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t line = IntArg(argc, argv, 0, -1);
    // Line indexes start at 0 here, unlike the scroll positions, so nothing is subtracted.
    result.SetInt(view && line >= 0 ? int32_t(view->GetLineLength(size_t(line))) : -1);
}
RD_TF(GetLineOffset) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t line = IntArg(argc, argv, 0, -1);
    // Takes a 0-based line like GetLineLength, with the same -1 for a negative line or no field.
    result.SetInt(view && line >= 0 ? int32_t(view->GetLineOffset(size_t(line))) : -1);
}
RD_TF(GetLineText) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t line = IntArg(argc, argv, 0, -1);
    size_t count = 0;
    // The view gives UTF-16 units and their count. Null covers a missing field, a negative line
    // and a line the view does not have.
    const char16_t* units = view && line >= 0 ? view->GetLineText(size_t(line), &count) : nullptr;
    if (!units) {
        result.SetString(vm.GetStringManager().GetEmptyString());
        return;
    }
    // Converted by the count, which is in UTF-16 units; the UTF-8 result can be longer in bytes.
    NativeArgs::SetString(vm, result, StringText::ToUtf8(units, count));
}
RD_TF(GetLineMetrics) {
    RD_UNUSED;
    result.SetNull();
    DocView* view = ViewOf(self);
    const int32_t line = IntArg(argc, argv, 0, -1);
    LineMetrics m{};
    // Result is null already, so each early return from here on answers null.
    if (!view || line < 0 || !view->GetLineMetrics(size_t(line), &m))
        return;
    static const char kName[] = "flash.text.TextLineMetrics";
    // The class is looked up by name on each call. The size leaves out the literal's terminator.
    Class* klass = vm.FindClassByName(kName, sizeof kName - 1, nullptr);
    if (!klass)
        return;
    // Divided, not multiplied by 0.05: 323 twips must read 16.15, not 16.150000000000002.
    AS3Value args[6];
    args[0].SetNumber(double(m.ascent) / 20.0);
    args[1].SetNumber(double(m.descent) / 20.0);
    args[2].SetNumber(double(m.height) / 20.0);
    args[3].SetNumber(double(m.leading) / 20.0);
    args[4].SetNumber(double(m.width) / 20.0);
    // The line's place within the field, its 2-pixel gutter included.
    args[5].SetNumber(double(m.x + 40) / 20.0);
    // Holds the new object during construction. Result changes just after success, so a failing
    // constructor leaves null.
    GCPtr<AS3Object> made;
    if (vm.ConstructInstance(made, klass, 6, args) && made)
        result.SetObject(made.Get());
}
RD_TF(GetCharBoundaries) {
    RD_UNUSED;
    result.SetNull();
    DocView* view = ViewOf(self);
    const int32_t i = IntArg(argc, argv, 0, -1);
    Render::RectF box;
    if (!view || i < 0 || !view->GetCharBoundaries(uint64_t(i), &box))
        return;
    // The box has two corners and the rectangle a corner and a size. A box from 40 to 163 twips
    // across gives x 2 and width 6.15. The edges are widened to double before subtracting to keep
    // the difference exact.
    MakeRectangle(vm, PixelsOf(double(box.x1)), PixelsOf(double(box.y1)), PixelsOf(double(box.x2) - double(box.x1)),
                  PixelsOf(double(box.y2) - double(box.y1)),
                  result);
}

// ---- caret and selection

RD_TF(GetCaretIndex) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    // No field answers -1 here, but 0 for the two selection ends, where 0 and 0 read as an empty
    // selection.
    result.SetInt(f ? int32_t(f->GetCaretIndex()) : -1);
}
RD_TF(GetSelectionBegin) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    result.SetInt(f ? int32_t(f->GetBeginIndex()) : 0);
}
RD_TF(GetSelectionEnd) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    result.SetInt(f ? int32_t(f->GetEndIndex()) : 0);
}
RD_TF(SetSelection) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    const int32_t begin = IntArg(argc, argv, 0, 0);
    const int32_t end = IntArg(argc, argv, 1, 0);
    // Both arguments are converted first, so an exception from either leaves the selection
    // unchanged. The order and range of the indexes are left to the field.
    if (f && !vm.IsExceptionPending())
        f->SetSelection(begin, end);
}

// ---- type, selectable, restrict, maxChars

RD_TF(GetType) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    // Derived from the read-only state and not stored as a word; a missing field counts as
    // "dynamic".
    result.SetString(vm.GetStringManager().CreateFromCString(!f || f->IsReadOnly() ? "dynamic" : "input"));
}
// Words other than "dynamic" and "input" leave the editing state alone but still reach the
// reformat request.
RD_TF(SetType) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || !TextArg(vm, argc, argv, 0, text))
        return;
    const std::string value(text.ToCStr(), text.GetSize());
    if (value == "dynamic") {
        // A field without an editor kit has nothing to lock, and none is created for this.
        if (EditorKit* kit = f->GetEditorKit())
            kit->SetReadOnly(true);
    } else if (value == "input" && !StyleSheetAttached(f)) {
        // Input needs an editor kit, so one is requested here before editing is allowed. The local
        // Ptr holds it meanwhile.
        Ptr<EditorKit> kit = f->CreateEditorKit();
        if (kit)
            kit->SetReadOnly(false);
    }
    f->GetDocView()->RequestReformat(0);
}
RD_TF(GetSelectable) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    result.SetBool(f && f->IsSelectable());
}
RD_TF(SetSelectable) {
    RD_UNUSED;
    if (AS3TextField* f = FieldOf(self))
        f->SetSelectable(BoolArg(argc, argv));
}
RD_TF(GetRestrict) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    // A null pattern means no restriction and reads as null, which is distinct from an empty
    // pattern.
    const String* pattern = f ? f->GetRestrict() : nullptr;
    if (pattern)
        SetText(vm, result, pattern->ToCStr(), pattern->GetSize());
    else
        result.SetNull();
}
RD_TF(SetRestrict) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Null and undefined remove the restriction, but a failed conversion must not, so the pending
    // exception tells them apart. An empty string does not come this way: it is stored as a
    // pattern.
    if (!TextArg(vm, argc, argv, 0, text)) {
        if (!vm.IsExceptionPending())
            f->ClearRestrict();
        return;
    }
    f->SetRestrict(String(text.ToCStr(), text.GetSize()));
}
RD_TF(GetMaxChars) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    result.SetInt(view ? int32_t(view->GetMaxLength()) : 0);
}
RD_TF(SetMaxChars) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const int32_t v = IntArg(argc, argv, 0, -1);
    // Negative values, and a missing argument, which gives -1, leave the limit as it was.
    if (view && v >= 0)
        view->SetMaxLength(uint32_t(v));
}

// ---- flags, colours, options

template <uint32_t Flag> RD_TF(GetFieldFlag) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    // The flag is a template argument, so each property gets a function of its own that fits the
    // method table without extra data.
    result.SetBool(f && (f->GetFieldFlags() & Flag) != 0);
}
template <uint32_t Flag> RD_TF(SetFieldFlag) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    const bool on = BoolArg(argc, argv);
    // Exactly one of the two arguments carries the flag: on sets it and clears nothing, off clears
    // it and sets nothing.
    f->SetFieldFlags(on ? Flag : 0u, on ? 0u : Flag);
    // The editor kit keeps its own rich clipboard setting, which has to follow the field's flag.
    // For other flags this branch does nothing.
    if (Flag == TextField::kRichClipboard)
        if (EditorKit* kit = f->GetEditorKit())
            kit->SetRichClipboard(on);
}
RD_TF(SetDisplayAsPassword) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    const bool on = BoolArg(argc, argv);
    // The setting lives both as a field flag and in the view. They are changed together, and just
    // on a real change, so that an equal value costs no reformat.
    if (((f->GetFieldFlags() & TextField::kPassword) != 0) != on) {
        f->SetFieldFlags(on ? uint32_t(TextField::kPassword) : 0u, on ? 0u : uint32_t(TextField::kPassword));
        f->GetDocView()->SetPassword(on);
        f->GetDocView()->RequestReformat(0);
    }
    f->MarkTextChanged();
}
RD_TF(GetEmbedFonts) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // The view stores the opposite property, device fonts, so the bit is inverted here and again
    // in the setter. A missing field answers false and not the inverse of an unset bit.
    result.SetBool(view && !(view->GetOptions() & DocView::kDeviceFonts));
}
RD_TF(SetEmbedFonts) {
    RD_UNUSED;
    if (DocView* view = ViewOf(self))
        view->SetDeviceFonts(!BoolArg(argc, argv));
}
RD_TF(GetAntiAliasType) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    const bool advanced = view && (view->GetOptions() & DocView::kAdvancedAntiAlias);
    result.SetString(vm.GetStringManager().CreateFromCString(advanced ? "advanced" : "normal"));
}
RD_TF(SetAntiAliasType) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!f || !TextArg(vm, argc, argv, 0, text))
        return;
    const std::string value(text.ToCStr(), text.GetSize());
    // Other words match neither branch and keep the current mode.
    if (value == "normal")
        f->GetDocView()->SetAdvancedAntiAlias(false);
    else if (value == "advanced")
        f->GetDocView()->SetAdvancedAntiAlias(true);
    f->MarkTextChanged();
}
RD_TF(GetBackground) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // There is no separate on/off flag: the alpha byte of the colour tells. 0xFF336699 reads as
    // shown and 0x00336699 as hidden.
    result.SetBool(view && (view->GetBackgroundColor() >> 24) != 0);
}
RD_TF(SetBackground) {
    RD_UNUSED;
    if (AS3TextField* f = FieldOf(self))
        f->SetBackground(BoolArg(argc, argv));
}
RD_TF(GetBackgroundColor) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // Alpha is masked off because it carries the on/off state: 0xFF336699 reads as 0x336699, and a
    // hidden background still reports its colour.
    result.SetUInt(view ? view->GetBackgroundColor() & 0xFFFFFFu : 0);
}
RD_TF(SetBackgroundColor) {
    RD_UNUSED;
    uint32_t v = 0;
    AS3TextField* f = FieldOf(self);
    // A missing or unconvertible argument keeps the old colour instead of storing the 0 that v
    // starts with.
    if (f && argc > 0 && argv[0].ToUInt32(v))
        f->SetBackgroundColor(v);
}
RD_TF(GetBorder) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // The border uses the same scheme as the background, with a zero alpha byte meaning hidden.
    result.SetBool(view && (view->GetBorderColor() >> 24) != 0);
}
RD_TF(SetBorder) {
    RD_UNUSED;
    if (AS3TextField* f = FieldOf(self))
        f->SetBorder(BoolArg(argc, argv));
}
RD_TF(GetBorderColor) {
    RD_UNUSED;
    DocView* view = ViewOf(self);
    // Just the RGB part goes to script; visibility is read through border.
    result.SetUInt(view ? view->GetBorderColor() & 0xFFFFFFu : 0);
}
RD_TF(SetBorderColor) {
    RD_UNUSED;
    uint32_t v = 0;
    AS3TextField* f = FieldOf(self);
    if (f && argc > 0 && argv[0].ToUInt32(v))
        f->SetBorderColor(v);
}
RD_TF(GetTextColor) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    // Masked so that script sees no alpha bits in the text colour.
    result.SetUInt(f ? f->GetTextColor() & 0xFFFFFFu : 0);
}
RD_TF(SetTextColor) {
    RD_UNUSED;
    uint32_t v = 0;
    AS3TextField* f = FieldOf(self);
    if (f && argc > 0 && argv[0].ToUInt32(v))
        f->SetTextColor(v);
}

// ---- style sheet

RD_TF(GetStyleSheet) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    // Answers the script object that was assigned, so script gets back the same sheet and not a
    // copy.
    if (f && f->GetStyleSheetObject())
        result.SetObject(f->GetStyleSheetObject());
    else
        result.SetNull();
}
RD_TF(SetStyleSheet) {
    RD_UNUSED;
    AS3TextField* f = FieldOf(self);
    if (!f)
        return;
    // Null, a missing argument and values that are not objects all become a null sheet.
    AS3Object* sheet = argc > 0 && argv[0].IsObject() ? static_cast<AS3Object*>(argv[0].AsObject()) : nullptr;
    f->SetStyleSheetObject(sheet);
}

// ---- members that only log

#define RD_TF_LOG(name, text)                                                                                \
    RD_TF(name) {                                                                                            \
        RD_UNUSED;                                                                                           \
        (void)self;                                                                                          \
        Log(vm, text);                                                                                       \
    }
// These functions do not touch result. Getters that owe script a value are therefore wrapped
// below, and the wrapper sets it after logging.
RD_TF_LOG(GridFitTypeGet, "The method TextField::gridFitTypeGet() is not implemented\n")
RD_TF_LOG(GridFitTypeSet, "The method TextField::gridFitTypeSet() is not implemented\n")
RD_TF_LOG(SharpnessGet, "The method TextField::sharpnessGet() is not implemented\n")
RD_TF_LOG(SharpnessSet, "The method TextField::sharpnessSet() is not implemented\n")
RD_TF_LOG(ThicknessGet, "The method TextField::thicknessGet() is not implemented\n")
RD_TF_LOG(ThicknessSet, "The method TextField::thicknessSet() is not implemented\n")
RD_TF_LOG(GetImageReferenceLog, "The method TextField::getImageReference() is not implemented\n")
#undef RD_TF_LOG

RD_TF(SharpnessGetNaN) {
    SharpnessGet(vm, self, result, argc, argv);
    // NaN tells script there is no value, where 0 could be taken for a real setting.
    result.SetNumber(std::nan(""));
}
RD_TF(ThicknessGetNaN) {
    ThicknessGet(vm, self, result, argc, argv);
    result.SetNumber(std::nan(""));
}
RD_TF(GridFitTypeGetEmpty) {
    GridFitTypeGet(vm, self, result, argc, argv);
    result.SetString(vm.GetStringManager().GetEmptyString());
}
RD_TF(GetImageReference) {
    GetImageReferenceLog(vm, self, result, argc, argv);
    // Sets null explicitly, since the logging function leaves result untouched.
    result.SetNull();
}

#undef RD_UNUSED
#undef RD_TF

// The last two numbers are the least and most arguments accepted: a getter takes none and a setter
// exactly one.
constexpr uint32_t kGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
// Being constexpr, it lets the table below pack its argument counts at compile time.
constexpr uint32_t Method(uint32_t minArgs, uint32_t maxArgs) {
    return PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs);
}

} // namespace

namespace {

// Class types are described by name and package, so the signatures can refer to them without the
// class records.
const NativeArgType kTextFormatArgType = {"TextFormat", "flash.text"};
const NativeArgType kStyleSheetArgType = {"StyleSheet", "flash.text"};
const NativeArgType kLineMetricsArgType = {"TextLineMetrics", "flash.text"};
// In each signature the first entry is the return type and the rest are the parameters in order.
const NativeArgType* const kSigTextFormat[] = {&kTextFormatArgType};
// A null first entry means the member returns nothing, as in all setters.
const NativeArgType* const kSigVoidOfTextFormat[] = {nullptr, &kTextFormatArgType};
const NativeArgType* const kSigStyleSheet[] = {&kStyleSheetArgType};
const NativeArgType* const kSigVoidOfStyleSheet[] = {nullptr, &kStyleSheetArgType};
const NativeArgType* const kTfSigRectangleOfInt[] = {&kArgTypeRectangle, &kArgTypeInt};
const NativeArgType* const kTfSigIntOfInt[] = {&kArgTypeInt, &kArgTypeInt};
const NativeArgType* const kTfSigIntOfNumber2[] = {&kArgTypeInt, &kArgTypeNumber, &kArgTypeNumber};
const NativeArgType* const kTfSigDisplayObjectOfString[] = {&kArgTypeDisplayObject, &kArgTypeString};
const NativeArgType* const kTfSigMetricsOfInt[] = {&kLineMetricsArgType, &kArgTypeInt};
const NativeArgType* const kTfSigStringOfInt[] = {&kArgTypeString, &kArgTypeInt};
const NativeArgType* const kTfSigGetTextFormat[] = {&kTextFormatArgType, &kArgTypeInt, &kArgTypeInt};
// Read as: returns nothing, then takes two ints and a string, which matches the three arguments
// that replaceText requires.
const NativeArgType* const kTfSigReplaceText[] = {nullptr, &kArgTypeInt, &kArgTypeInt, &kArgTypeString};
const NativeArgType* const kTfSigSetSelection[] = {nullptr, &kArgTypeInt, &kArgTypeInt};
const NativeArgType* const kTfSigSetTextFormat[] = {nullptr, &kTextFormatArgType, &kArgTypeInt, &kArgTypeInt};
// Both range ends default to -1: the whole text.
const NativeArgDefault kTfRangeDefaults[] = {{3, -1, 0.0, nullptr}, {3, -1, 0.0, nullptr}};

} // namespace

// The type word is pasted onto kSig, so a type can be used here once a signature array of that
// name exists.
#define RD_GET(name, Get, Type)                                                                              \
    { Get, kSig##Type, name, nullptr, kGet, nullptr }
// Expands to two records, getter then setter, under one property name. It needs both a kSig and a
// kSigVoidOf array for the type.
#define RD_GETSET(name, Get, Set, Type)                                                                      \
    RD_GET(name, Get, Type), {                                                                               \
        Set, kSigVoidOf##Type, name, nullptr, kSet, nullptr                                                  \
    }
#define RD_METHOD(name, Fn, minArgs, maxArgs, sig)                                                           \
    { Fn, sig, name, nullptr, Method(minArgs, maxArgs), nullptr }
// For properties that are one bit of the field's flags and need no further work, apart from the
// clipboard step in SetFieldFlag.
#define RD_FLAG(name, Flag) RD_GETSET(name, GetFieldFlag<Flag>, SetFieldFlag<Flag>, Boolean)

// Each read-write property fills two entries, which kTextFieldMethodCount has to include. Too many
// entries fail to compile, but too few would leave zeroed records at the end. displayAsPassword
// pairs the generic flag getter with its own setter because the view must be told as well.
// getTextFormat and setTextFormat are written out since they alone have optional arguments: the
// extra 2 in PackMethod matches the two entries of kTfRangeDefaults.
const NativeMethodDesc kTextFieldMethodTable[kTextFieldMethodCount] = {
    RD_FLAG("alwaysShowSelection", TextField::kAlwaysShowSelection),
    RD_GETSET("antiAliasType", GetAntiAliasType, SetAntiAliasType, String),
    RD_GETSET("autoSize", GetAutoSize, SetAutoSize, String),
    RD_GETSET("background", GetBackground, SetBackground, Boolean),
    RD_GETSET("backgroundColor", GetBackgroundColor, SetBackgroundColor, UInt),
    RD_GETSET("border", GetBorder, SetBorder, Boolean),
    RD_GETSET("borderColor", GetBorderColor, SetBorderColor, UInt),
    RD_GET("bottomScrollV", GetBottomScrollV, Int),
    RD_GET("caretIndex", GetCaretIndex, Int),
    RD_GETSET("defaultTextFormat", GetDefaultTextFormat, SetDefaultTextFormat, TextFormat),
    RD_FLAG("condenseWhite", TextField::kCondenseWhite),
    RD_GETSET("displayAsPassword", GetFieldFlag<TextField::kPassword>, SetDisplayAsPassword, Boolean),
    RD_GETSET("embedFonts", GetEmbedFonts, SetEmbedFonts, Boolean),
    RD_GETSET("gridFitType", GridFitTypeGetEmpty, GridFitTypeSet, String),
    RD_GETSET("htmlText", GetHtmlText, SetHtmlText, String),
    RD_GET("length", GetLength, Int),
    RD_GETSET("maxChars", GetMaxChars, SetMaxChars, Int),
    RD_GET("maxScrollH", GetMaxScrollH, Int),
    RD_GET("maxScrollV", GetMaxScrollV, Int),
    RD_FLAG("mouseWheelEnabled", TextField::kMouseWheel),
    RD_GETSET("multiline", GetMultiline, SetMultiline, Boolean),
    RD_GET("numLines", GetNumLines, Int),
    RD_GETSET("restrict", GetRestrict, SetRestrict, String),
    RD_GETSET("scrollH", GetScrollH, SetScrollH, Int),
    RD_GETSET("scrollV", GetScrollV, SetScrollV, Int),
    RD_GETSET("selectable", GetSelectable, SetSelectable, Boolean),
    RD_GET("selectionBeginIndex", GetSelectionBegin, Int),
    RD_GET("selectionEndIndex", GetSelectionEnd, Int),
    RD_GETSET("sharpness", SharpnessGetNaN, SharpnessSet, Number),
    RD_GETSET("styleSheet", GetStyleSheet, SetStyleSheet, StyleSheet),
    RD_GETSET("text", GetTextMember, SetTextMember, String),
    RD_GETSET("textColor", GetTextColor, SetTextColor, UInt),
    RD_GET("textHeight", GetTextHeight, Number),
    RD_GET("textWidth", GetTextWidth, Number),
    RD_GETSET("thickness", ThicknessGetNaN, ThicknessSet, Number),
    RD_GETSET("type", GetType, SetType, String),
    RD_FLAG("useRichTextClipboard", TextField::kRichClipboard),
    RD_GETSET("wordWrap", GetWordWrap, SetWordWrap, Boolean),
    RD_METHOD("appendText", AppendText, 1, 1, kSigVoidOfString),
    RD_METHOD("getCharBoundaries", GetCharBoundaries, 1, 1, kTfSigRectangleOfInt),
    RD_METHOD("getCharIndexAtPoint", GetCharIndexAtPoint, 2, 2, kTfSigIntOfNumber2),
    RD_METHOD("getFirstCharInParagraph", GetFirstCharInParagraph, 1, 1, kTfSigIntOfInt),
    RD_METHOD("getImageReference", GetImageReference, 1, 1, kTfSigDisplayObjectOfString),
    RD_METHOD("getLineIndexAtPoint", GetLineIndexAtPoint, 2, 2, kTfSigIntOfNumber2),
    RD_METHOD("getLineIndexOfChar", GetLineIndexOfChar, 1, 1, kTfSigIntOfInt),
    RD_METHOD("getLineLength", GetLineLength, 1, 1, kTfSigIntOfInt),
    RD_METHOD("getLineMetrics", GetLineMetrics, 1, 1, kTfSigMetricsOfInt),
    RD_METHOD("getLineOffset", GetLineOffset, 1, 1, kTfSigIntOfInt),
    RD_METHOD("getLineText", GetLineText, 1, 1, kTfSigStringOfInt),
    RD_METHOD("getParagraphLength", GetParagraphLength, 1, 1, kTfSigIntOfInt),
    {GetTextFormat, kTfSigGetTextFormat, "getTextFormat", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 2, 2), kTfRangeDefaults},
    RD_METHOD("replaceSelectedText", ReplaceSelectedText, 1, 1, kSigVoidOfString),
    RD_METHOD("replaceText", ReplaceText, 3, 3, kTfSigReplaceText),
    RD_METHOD("setSelection", SetSelection, 2, 2, kTfSigSetSelection),
    {SetTextFormat, kTfSigSetTextFormat, "setTextFormat", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 3, 2), kTfRangeDefaults},
};
#undef RD_GET
#undef RD_GETSET
#undef RD_METHOD
#undef RD_FLAG

} // namespace AS3
} // namespace Rediduduv
