// TextField line and character queries: arguments converted, the view asked (it formats first
// when out of date), twips answered as pixels in the field's own space, gutter included.
#include <cmath>
#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ValueClasses.h"
#include "as2/classes/text/TextFieldNatives.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/GeometryObjects.h"
#include "as2/object/Object.h"
#include "as2/value/BuiltinNames.h"
#include "as2/value/Value.h"
#include "kernel/string/Utf8.h"
#include "render/math/Types2D.h"
#include "rir/text/TextField.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS2 {
namespace TextFieldNatives {

// Answers script questions about the characters and lines of a text field from its document view.
// Each handler fetches the view through QueryView, converts its arguments, asks the view and
// writes call.result; with too few arguments or no field behind this, the result is left as it
// was. Points go in as twips, boxes and metrics come out as pixels, and indexes pass unscaled. A
// failed lookup answers by kind: -1 for indexes, null for character boxes, undefined for metrics.
constexpr double kPixelsPerTwip = 0.05;

// The view of the field behind this when the call has at least count arguments.
DocView* QueryView(const FnCall& call, int32_t count) {
    // Checked before the field is looked up, so handlers may read call.Arg(i) for every i below
    // count once they hold a view.
    if (call.argCount < count)
        return nullptr;
    Rediduduv::TextField* field = FieldOf(call);
    return field ? field->GetDocView() : nullptr;
}

// ToNumber truncated to 32 bits; NaN and numbers outside the range read as negative.
int32_t SignedIndexArg(const FnCall& call) {
    const double n = call.Arg(0)->ToNumber(call.env);
    // Both bounds leave room for fractions that truncate into range: -2147483648.5 still becomes
    // -2147483648. Casting a number beyond them would be undefined behaviour. A value such as -0.5
    // truncates to 0 and therefore counts as index 0, not as negative.
    if (std::isnan(n) || n <= -2147483649.0 || n >= 2147483648.0)
        return INT32_MIN;
    return int32_t(n);
}

// "None" from the view is -1; other answers are unsigned.
void SetIndexResult(const FnCall& call, ptrdiff_t index) {
    call.result->SetNumber(index < 0 ? -1.0 : double(uint64_t(index)));
}

void CharBoundaries(const FnCall& call, bool exact) {
    DocView* view = QueryView(call, 1);
    if (!view)
        return;
    // Unlike the line queries, the index wraps to unsigned: -1 asks the view for character
    // 4294967295, and the view's answer decides whether the result is null.
    const uint32_t i = call.Arg(0)->ToUInt32(call.env);
    Render::RectF box;
    const bool found = exact ? view->GetExactCharBoundaries(i, &box) : view->GetCharBoundaries(i, &box);
    if (!found) {
        call.result->SetNull();
        return;
    }
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    auto* rect = new (global->GetHeap()) RectangleObject(global->GetCollector());
    if (!rect)
        return;
    if (Object* prototype = global->GetPrototype(ValueClassId::kRectangle))
        rect->SetPrototype(env->GetStringContext(), prototype);
    // The box holds two corners but the Rectangle members need a size, so width and height are
    // differences of the scaled edges: x1 = 40 and x2 = 240 give x 2 and width 10.
    const double left = double(box.x1) * kPixelsPerTwip;
    const double top = double(box.y1) * kPixelsPerTwip;
    const double right = double(box.x2) * kPixelsPerTwip;
    const double bottom = double(box.y2) * kPixelsPerTwip;
    const StringContext& st = env->GetStringContext();
    rect->SetMemberRaw(st, RIr::ASString(global->GetBuiltinName(BuiltinNames::kX)), Value(left), 0);
    rect->SetMemberRaw(st, RIr::ASString(global->GetBuiltinName(BuiltinNames::kY)), Value(top), 0);
    rect->SetMemberRaw(st, RIr::ASString(global->GetBuiltinName(BuiltinNames::kWidth)), Value(right - left),
                       0);
    rect->SetMemberRaw(st, RIr::ASString(global->GetBuiltinName(BuiltinNames::kHeight)), Value(bottom - top),
                       0);
    // The result must take the rectangle before the creation reference is dropped, or the object
    // could be freed in between.
    call.result->SetObject(rect);
    ReleaseObject(rect);
}

void GetCharBoundaries(const FnCall& call) {
    CharBoundaries(call, false);
}

void GetExactCharBoundaries(const FnCall& call) {
    CharBoundaries(call, true);
}

float TwipsArg(const FnCall& call, int32_t i) {
    // Scaled as a double and narrowed to float last: 12.5 pixels become 250 twips.
    return float(call.Arg(i)->ToNumber(call.env) * 20.0);
}

void GetCharIndexAtPoint(const FnCall& call) {
    if (DocView* view = QueryView(call, 2))
        SetIndexResult(call, view->GetCharIndexAtPoint(TwipsArg(call, 0), TwipsArg(call, 1)));
}

void GetLineIndexAtPoint(const FnCall& call) {
    DocView* view = QueryView(call, 2);
    if (!view)
        return;
    // Lines are found by height alone; x is converted all the same.
    (void)TwipsArg(call, 0);
    SetIndexResult(call, view->GetLineIndexAtPoint(TwipsArg(call, 1)));
}

// The index methods: a negative index answers -1 without asking the view.
template <class Ask> void IndexQuery(const FnCall& call, Ask ask) {
    DocView* view = QueryView(call, 1);
    if (!view)
        return;
    // ask runs only for 0 to 2147483647, so the cast to unsigned cannot wrap. NaN arrives as
    // INT32_MIN and takes the -1 branch.
    const int32_t i = SignedIndexArg(call);
    SetIndexResult(call, i < 0 ? -1 : ask(view, uint32_t(i)));
}

void GetLineIndexOfChar(const FnCall& call) {
    IndexQuery(call, [](DocView* view, uint32_t i) { return view->GetLineIndexOfChar(i); });
}

void GetLineOffset(const FnCall& call) {
    IndexQuery(call, [](DocView* view, uint32_t i) { return view->GetLineOffset(i); });
}

void GetLineLength(const FnCall& call) {
    IndexQuery(call, [](DocView* view, uint32_t i) { return view->GetLineLength(i); });
}

void GetFirstCharInParagraph(const FnCall& call) {
    IndexQuery(call, [](DocView* view, uint32_t i) { return view->GetFirstCharInParagraph(i); });
}

void GetLineMetrics(const FnCall& call) {
    DocView* view = QueryView(call, 1);
    if (!view)
        return;
    const int32_t i = SignedIndexArg(call);
    LineMetrics m{};
    // The sign is tested first because size_t(i) would turn a negative index into a huge line
    // number.
    if (i < 0 || !view->GetLineMetrics(size_t(i), &m)) {
        call.result->SetUndefined();
        return;
    }
    SetObjectResult(call, [&m](Object* out, GlobalContext* global, const StringContext& st) {
        // The line's x in the view is measured from the text area; the gutter puts it in the field.
        const struct {
            const char* name;
            double twips;
        } kMembers[] = {
            {"ascent", double(uint32_t(m.ascent))}, {"descent", double(uint32_t(m.descent))},
            {"width", double(uint32_t(m.width))},   {"height", double(uint32_t(m.height))},
            {"leading", double(m.leading)},         {"x", double(m.x + int32_t(DocView::kGutter))},
        };
        // The table is still in twips and is scaled once here: an ascent of 240 is stored as 12.
        for (const auto& member : kMembers)
            out->SetMemberRaw(st, global->CreateConstString(member.name),
                              Value(member.twips * kPixelsPerTwip), 0);
    });
}

void GetLineText(const FnCall& call) {
    DocView* view = QueryView(call, 1);
    if (!view)
        return;
    const int32_t i = SignedIndexArg(call);
    if (i < 0) {
        call.result->SetUndefined();
        return;
    }
    size_t units = 0;
    const char16_t* text = view->GetLineText(size_t(i), &units);
    GlobalContext* global = call.env->GetGlobalContext();
    // A line without text answers the empty string, whereas a negative index has already answered
    // undefined.
    if (!text || units == 0) {
        call.result->SetString(global->CreateString("", 0).GetEntry());
        return;
    }
    // The UTF-8 length is measured first to size the buffer, with one byte more for the
    // terminator. If the allocation fails, the result stays as it was.
    const size_t bytes = Utf8LengthOfWide(text, ptrdiff_t(units));
    char* buffer = static_cast<char*>(Memory::Alloc(bytes + 1));
    if (!buffer)
        return;
    const size_t written = WideToUtf8(buffer, bytes + 1, text, ptrdiff_t(units));
    // The string is made from buffer, so the buffer can be freed only after this call.
    call.result->SetString(global->CreateString(buffer, written).GetEntry());
    Memory::Free(buffer);
}

} // namespace TextFieldNatives
} // namespace AS2
} // namespace Rediduduv
