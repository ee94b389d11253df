// flash.events.ProgressEvent and OutputProgressEvent: construction, the count members, clones and
// the text forms.
#include "as3/classes/events/ProgressEvent.h"

#include <cmath>
#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Both progress classes hold their counts as unsigned 64-bit integers, while script reads and
// writes them as Numbers. Constructor arguments and setters go through ToNumber and then
// ByteCountFromNumber; getters go back through ByteCountToNumber. Clones copy the integers
// directly. The constructors convert their counts before they run the base constructor.
uint64_t ByteCountFromNumber(double n) {
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    constexpr uint64_t kOutOfRange = uint64_t(1) << 63;
    // These cases are sorted out first because converting a double outside the target's range to
    // uint64_t is undefined in C++. NaN needs its own test, since it fails both comparisons.
    if (std::isnan(n) || n >= kTwo64 || n < -kTwo63)
        return kOutOfRange;
    const double t = std::trunc(n);
    // -0.5 truncates to negative zero, which compares equal to 0 and so gives 0 here rather than
    // reaching the wrapping branch.
    if (t >= 0.0)
        return uint64_t(t);
    // Wraps like unsigned arithmetic: 2^64 minus the magnitude.
    return uint64_t(0) - uint64_t(-t);
}

namespace {

// A constructor argument as a count; a raising conversion leaves the field and the exception.
void TakeCount(const AS3Value& value, uint64_t& field) {
    double n = 0.0;
    if (value.ToNumber(n))
        field = ByteCountFromNumber(n);
}

} // namespace

// bytesTotal is converted before bytesLoaded, and both before the base sees the arguments. A
// conversion that raises does not stop the later steps: the remaining count and the base
// constructor still run.
void ProgressEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    if (argc > 4)
        TakeCount(argv[4], bytesTotal);
    if (argc > 3)
        TakeCount(argv[3], bytesLoaded);
    Event::AS3Constructor(argc, argv);
}

ClassTraits* ProgressEvent::GetEventClass() {
    return FindEventClass(GetVM(), "ProgressEvent");
}

// Copies the stored integers, so a count above 2^53 survives exactly, which it would not through
// the script-side Numbers. The cast also covers a null from the base, which is then returned
// unchanged.
Event* ProgressEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* e = dynamic_cast<ProgressEvent*>(copy)) {
        e->bytesLoaded = bytesLoaded;
        e->bytesTotal = bytesTotal;
    }
    return copy;
}

// Converts in argument order, bytesPending and then bytesTotal, the reverse of ProgressEvent, and
// again ahead of the base constructor.
void OutputProgressEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    if (argc > 3)
        TakeCount(argv[3], bytesPending);
    if (argc > 4)
        TakeCount(argv[4], bytesTotal);
    Event::AS3Constructor(argc, argv);
}

ClassTraits* OutputProgressEvent::GetEventClass() {
    return FindEventClass(GetVM(), "OutputProgressEvent");
}

Event* OutputProgressEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* e = dynamic_cast<OutputProgressEvent*>(copy)) {
        e->bytesPending = bytesPending;
        e->bytesTotal = bytesTotal;
    }
    return copy;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// The field is a template argument, so each instantiation is a plain function that fits the method
// table. Reading rounds large counts: 2^53 + 1 comes back as 2^53.
template <class E, uint64_t E::*Field>
void GetCount(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetNumber(ByteCountToNumber(e->*Field));
}
template <class E, uint64_t E::*Field>
void SetCount(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    // A failed conversion keeps the old count. Writing -1 stores 2^64 - 1, which reads back as
    // 2^64 because a double cannot hold the exact value.
    double n = 0.0;
    if (E* e = SelfAs<E>(vm, self); e && argv[0].ToNumber(n))
        e->*Field = ByteCountFromNumber(n);
}
void ProgressToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // The property names handed to the formatter, in this order; the other class differs only in
    // listing bytesPending for bytesLoaded.
    static const char* const kNames[] = {"type",       "bubbles",     "cancelable",
                                         "eventPhase", "bytesLoaded", "bytesTotal"};
    if (ProgressEvent* e = SelfAs<ProgressEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "ProgressEvent");
}
void OutputProgressToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type",       "bubbles",      "cancelable",
                                         "eventPhase", "bytesPending", "bytesTotal"};
    if (OutputProgressEvent* e = SelfAs<OutputProgressEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "OutputProgressEvent");
}

// Getter and setter of a count are separate rows with the same name, told apart by their kind.
// Both have to name the same field in their template arguments.
const NativeMethodDesc kProgressEventMethods[] = {
    {GetCount<ProgressEvent, &ProgressEvent::bytesLoaded>, nullptr, "bytesLoaded", nullptr, kEventGetter,
     nullptr},
    {SetCount<ProgressEvent, &ProgressEvent::bytesLoaded>, nullptr, "bytesLoaded", nullptr, kEventSetter,
     nullptr},
    {GetCount<ProgressEvent, &ProgressEvent::bytesTotal>, nullptr, "bytesTotal", nullptr, kEventGetter,
     nullptr},
    {SetCount<ProgressEvent, &ProgressEvent::bytesTotal>, nullptr, "bytesTotal", nullptr, kEventSetter,
     nullptr},
    {CloneThunk<ProgressEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {ProgressToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
const NativeMethodDesc kOutputProgressEventMethods[] = {
    {GetCount<OutputProgressEvent, &OutputProgressEvent::bytesPending>, nullptr, "bytesPending", nullptr,
     kEventGetter, nullptr},
    {SetCount<OutputProgressEvent, &OutputProgressEvent::bytesPending>, nullptr, "bytesPending", nullptr,
     kEventSetter, nullptr},
    {GetCount<OutputProgressEvent, &OutputProgressEvent::bytesTotal>, nullptr, "bytesTotal", nullptr,
     kEventGetter, nullptr},
    {SetCount<OutputProgressEvent, &OutputProgressEvent::bytesTotal>, nullptr, "bytesTotal", nullptr,
     kEventSetter, nullptr},
    {CloneThunk<OutputProgressEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {OutputProgressToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

} // namespace

const NativeMethodDesc* GetProgressEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kProgressEventMethods));
    return kProgressEventMethods;
}
const NativeMethodDesc* GetOutputProgressEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kOutputProgressEventMethods));
    return kOutputProgressEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
