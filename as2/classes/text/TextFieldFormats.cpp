// TextField format natives: TextFormat objects read from a range or the defaults, and applied to
// the whole text, one character, a range or the defaults.
#include <algorithm>
#include <cmath>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/text/TextFieldNatives.h"
#include "as2/classes/text/TextFormatClass.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "rir/text/TextField.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextFormat.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS2 {
namespace TextFieldNatives {

// Moves formats between a field's document and script TextFormat objects, in both directions.
// Reading fills a new object from a range or from the defaults that new text takes; writing
// applies an object's text and paragraph parts to existing text or combines them with those
// defaults. Writing is refused while a style sheet controls the field, reading is not. Script
// numbers are checked for NaN and negative values before they become indexes, because that
// conversion wraps.
void GetTextFormat(const FnCall& call) {
    call.result->SetUndefined();
    Rediduduv::TextField* field = FieldOf(call);
    if (!field)
        return;
    StyledText* doc = field->GetDocView()->GetDocument();
    uint64_t begin = 0;
    uint64_t end = doc->GetLength();
    // A NaN keeps the default of its end.
    if (call.argCount >= 1) {
        // One number stands for one character: 3 reads 3 to 4. A start of -2 gives an end of -1,
        // and both are raised to 0, which is an empty range. A NaN alone makes both ends NaN and
        // so reads the whole text.
        const double x = call.Arg(0)->ToNumber(call.env);
        if (!std::isnan(x))
            begin = IndexOf(std::max(0.0, x));
        const double y = call.argCount >= 2 ? call.Arg(1)->ToNumber(call.env) : x + 1;
        if (!std::isnan(y))
            end = IndexOf(std::max(0.0, y));
    }
    if (begin > end)
        return;
    TextFormat text;
    ParagraphFormat paragraph;
    // An empty range still returns an object, filled from formats that were left as constructed. A
    // reversed range has already returned undefined above.
    if (begin < end)
        doc->GetRangeTextAndParagraphFormat(&text, &paragraph, size_t(begin), size_t(end));
    TextFormatObject* made = TextFormatObject::Create(call.env);
    if (!made)
        return;
    const StringContext& st = call.env->GetStringContext();
    TextFormatObject::SetFromTextFormat(made, st, text);
    TextFormatObject::SetFromParagraphFormat(made, st, paragraph);
    call.result->SetObject(made);
    ReleaseObject(made);
}

void GetNewTextFormat(const FnCall& call) {
    call.result->SetUndefined();
    Rediduduv::TextField* field = FieldOf(call);
    if (!field)
        return;
    StyledText* doc = field->GetDocView()->GetDocument();
    TextFormatObject* made = TextFormatObject::Create(call.env);
    if (!made)
        return;
    const StringContext& st = call.env->GetStringContext();
    // Either default may be missing; its members then stay as the new object was created with
    // them.
    if (const TextFormat* text = doc->GetDefaultTextFormat())
        TextFormatObject::SetFromTextFormat(made, st, *text);
    if (const ParagraphFormat* paragraph = doc->GetDefaultParagraphFormat())
        TextFormatObject::SetFromParagraphFormat(made, st, *paragraph);
    call.result->SetObject(made);
    ReleaseObject(made);
}

void SetTextFormat(const FnCall& call) {
    Rediduduv::TextField* field = FieldOf(call);
    if (!field || call.argCount < 1 || HasStyleSheet(field))
        return;
    // The format is the last argument, up to the third: index 0 of one argument, 1 of two, 2 of
    // three or more.
    const int32_t formatIndex = std::min(call.argCount - 1, 2);
    TextFormatObject* format = TextFormatObject::FromValue(call.env, *call.Arg(formatIndex));
    if (!format)
        return;
    DocView* view = field->GetDocView();
    size_t begin = 0;
    size_t end = view->GetDocument()->GetLength();
    if (call.argCount == 2) {
        const double x = call.Arg(0)->ToNumber(call.env);
        // The negated test refuses NaN as well as negative numbers. An accepted 4 formats 4 to 5.
        if (!(x >= 0))
            return;
        begin = IndexOf(x);
        end = begin + 1;
    } else if (call.argCount >= 3) {
        // With 0.0 as the first operand, std::max returns 0.0 for a NaN, so a NaN or negative end
        // counts as 0 here. Swapping the operands would let NaN through.
        const double b = std::max(0.0, call.Arg(0)->ToNumber(call.env));
        const double e = std::max(0.0, call.Arg(1)->ToNumber(call.env));
        if (!(b <= e))
            return;
        begin = IndexOf(b);
        end = IndexOf(e);
    }
    // Within the text: the view formats what is there.
    end = std::min(end, size_t(view->GetDocument()->GetLength()));
    // The end is cut first, so begin can be held to it: 12 to 20 in a text of 10 becomes the empty
    // range 10 to 10.
    begin = std::min(begin, end);
    // Held: a getter run by the conversions above could have dropped the object.
    AddRefObject(format);
    view->SetTextFormat(format->GetTextFormat(), begin, end);
    view->SetParagraphFormat(format->GetParagraphFormat(), begin, end);
    ReleaseObject(format);
    field->MarkTextChanged();
}

void SetNewTextFormat(const FnCall& call) {
    Rediduduv::TextField* field = FieldOf(call);
    if (!field || call.argCount < 1 || HasStyleSheet(field))
        return;
    TextFormatObject* format = TextFormatObject::FromValue(call.env, *call.Arg(0));
    if (!format)
        return;
    StyledText* doc = field->GetDocView()->GetDocument();
    if (const TextFormat* current = doc->GetDefaultTextFormat()) {
        // Merge hands back a new format with a reference that AdoptRef takes over without adding
        // another. If none could be made, the old default stays.
        Ptr<TextFormat> merged = AdoptRef(current->Merge(format->GetTextFormat()));
        if (merged)
            doc->SetDefaultTextFormat(*merged);
    } else {
        doc->SetDefaultTextFormat(format->GetTextFormat());
    }
    field->SetFieldFlags(Rediduduv::TextField::kTextChanged);
    if (const ParagraphFormat* current = doc->GetDefaultParagraphFormat()) {
        Ptr<ParagraphFormat> merged = AdoptRef(current->Merge(format->GetParagraphFormat()));
        if (merged)
            doc->SetDefaultParagraphFormat(*merged);
    } else {
        doc->SetDefaultParagraphFormat(format->GetParagraphFormat());
    }
    field->SetFieldFlags(Rediduduv::TextField::kTextChanged);
}

} // namespace TextFieldNatives
} // namespace AS2
} // namespace Rediduduv
