// IMEEx and IMECandidateListStyle: the style object's ten int slots against the movie's style
// record, and the calls that go to the host's IME manager. None is gated by the extensions flag.
#include "as3/classes/rir/IMEEx.h"

#include "as3/classes/rir/DisplayObjectEx.h"
#include "as3/classes/rir/IMEManager.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Carries the candidate-list style between script and the movie, and passes language-bar, version
// and composition calls to the host's IME manager. Reading builds a new script object and fills
// only the fields the movie's presence mask marks; writing walks the same field table the other
// way and skips slots that hold -1. The field table and the slot table are joined by index alone,
// so their rows must keep the same order. Manager calls take a counted pointer for the length of
// the call, and without a manager they send nothing or answer with empty text.
Ptr<IMEManager> IMEManagerOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::StateSet* states = movie ? movie->GetImpl() : nullptr;
    if (!states)
        return nullptr;
    Ptr<RIr::State> state;
    // Adopt takes over the count that GetState hands out instead of adding another. The Ptr
    // returned below takes its own count before this one is dropped, so the manager stays alive in
    // between.
    state.Adopt(states->GetState(RIr::kStateIMEManager));
    // A missing state and a state of another type both end as null here.
    return Ptr<IMEManager>(dynamic_cast<IMEManager*>(state.Get()));
}

namespace {

using Style = RIr::MovieImpl::IMECandidateListStyle;

// One script field: its slot (in declaration order), the record member, its presence bit and
// whether it reads back as a 24-bit colour.
struct IMEStyleField {
    const char* name;
    // A pointer to member lets the get and set loops reach the record's field without a case for
    // each name.
    uint32_t Style::*value;
    uint16_t bit;
    bool colour24;
};

// Row i describes slot i of kIMEStyleSlots. The two reading-window colours are not marked as
// 24-bit, so they read back with their top byte: a stored 0xFF102030 gives 0x102030 for textColor
// but the negative int -15720400 for readingWindowTextColor.
const IMEStyleField kIMEStyleFields[] = {
    {"textColor", &Style::textColor, Style::kTextColor, true},
    {"selectedTextColor", &Style::selectedTextColor, Style::kSelectedTextColor, true},
    {"fontSize", &Style::fontSize, Style::kFontSize, false},
    {"backgroundColor", &Style::backgroundColor, Style::kBackgroundColor, true},
    {"selectedBackgroundColor", &Style::selectedBackgroundColor, Style::kSelectedBackgroundColor, true},
    {"indexBackgroundColor", &Style::indexBackgroundColor, Style::kIndexBackgroundColor, true},
    {"selectedIndexBackgroundColor", &Style::selectedIndexBackgroundColor,
     Style::kSelectedIndexBackgroundColor, true},
    {"readingWindowTextColor", &Style::readingWindowTextColor, Style::kReadingWindowTextColor, false},
    {"readingWindowBackgroundColor", &Style::readingWindowBackgroundColor,
     Style::kReadingWindowBackgroundColor, false},
    {"readingWindowFontSize", &Style::readingWindowFontSize, Style::kReadingWindowFontSize, false},
};
constexpr uint32_t kIMEStyleFieldCount = RD_COUNT_OF(kIMEStyleFields);
// Must equal the slots' default, kMinusOne. Zero could not serve as the marker, since it is a
// valid colour, black.
constexpr int32_t kIMEStyleNotSet = -1;

const DeclaredSlot kIMEStyleSlots[] = {
    {"textColor", kBindInt, SlotDefault::kMinusOne, false},
    {"selectedTextColor", kBindInt, SlotDefault::kMinusOne, false},
    {"fontSize", kBindInt, SlotDefault::kMinusOne, false},
    {"backgroundColor", kBindInt, SlotDefault::kMinusOne, false},
    {"selectedBackgroundColor", kBindInt, SlotDefault::kMinusOne, false},
    {"indexBackgroundColor", kBindInt, SlotDefault::kMinusOne, false},
    {"selectedIndexBackgroundColor", kBindInt, SlotDefault::kMinusOne, false},
    {"readingWindowTextColor", kBindInt, SlotDefault::kMinusOne, false},
    {"readingWindowBackgroundColor", kBindInt, SlotDefault::kMinusOne, false},
    {"readingWindowFontSize", kBindInt, SlotDefault::kMinusOne, false},
};
// Compares only the counts. Two rows swapped in one table would still compile, and values would
// then land in the wrong fields.
static_assert(RD_COUNT_OF(kIMEStyleSlots) == kIMEStyleFieldCount, "one slot per style field");

// The style object of a value, or null when it is none.
DeclaredInstance* IMEStyleOf(const AS3Value& v) {
    // The dynamic cast turns away script objects that are not DeclaredInstance, whose cells could
    // not be read as slots.
    auto* object =
        v.IsObject() ? dynamic_cast<DeclaredInstance*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    auto* traits = object ? dynamic_cast<InstanceTraits*>(object->GetTraits()) : nullptr;
    // The class is recognised by the address of its descriptor, not by its name.
    return traits && traits->GetClassDesc() == &kIMECandidateListStyleClass.desc ? object : nullptr;
}

// Views a cell as the raw int of a kBindInt slot. The style must have passed IMEStyleOf, and i
// must stay below kIMEStyleFieldCount.
int32_t& IMEStyleSlot(DeclaredInstance* style, uint32_t i) {
    return reinterpret_cast<int32_t&>(style->cells[i]);
}

// The result is null until the object is complete, so a failed lookup or construction returns
// null. A missing movie is different: the mask is then 0 and script gets a style object with all
// ten slots at -1.
void IMEGetCandidateListStyle(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    Style record;
    const uint16_t mask = movie ? movie->GetIMECandidateListStyle(&record) : 0;
    Class* klass = FindSystemClassObject(vm, "rediduduv.rir.IMECandidateListStyle");
    // Holds the new object while its slots are filled, before result refers to it.
    GCPtr<AS3Object> made;
    if (!klass || !vm.ConstructInstance(made, klass, 0, nullptr) || !made)
        return;
    AS3Value out;
    out.SetObject(made.Get());
    DeclaredInstance* style = IMEStyleOf(out);
    if (!style)
        return;
    for (uint32_t i = 0; i < kIMEStyleFieldCount; ++i) {
        const IMEStyleField& f = kIMEStyleFields[i];
        // A field the movie has not set keeps its slot's -1, which the setter later skips, so a
        // style that was read can be handed back without setting extra fields.
        if (!(mask & f.bit))
            continue;
        const uint32_t value = record.*f.value;
        // Dropping the top byte turns 0xFF336699 into 0x336699, or 3368601. It also keeps a 24-bit
        // colour from ever reading as -1: 0xFFFFFFFF comes out as 0xFFFFFF.
        IMEStyleSlot(style, i) = int32_t(f.colour24 ? value & 0xFFFFFF : value);
    }
    result = out;
}

// Collects the slots that are set into a fresh record and hands it over in one call. An argument
// of the wrong type logs a warning and throws nothing.
void IMESetCandidateListStyle(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    DeclaredInstance* style = IMEStyleOf(arg);
    if (!style) {
        // Null leaves the movie's style as it was.
        if (!arg.IsNullOrUndefined())
            Log::LogMessageById(&kLogTypeScriptWarning,
                                "IMEEx.setIMECandidateListStyle: the argument is no IMECandidateListStyle\n");
        return;
    }
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    if (!movie)
        return;
    Style record;
    for (uint32_t i = 0; i < kIMEStyleFieldCount; ++i) {
        const int32_t value = IMEStyleSlot(style, i);
        // With fontSize at 14 and the other slots at -1, only the kFontSize bit is added to the
        // mask.
        if (value == kIMEStyleNotSet)
            continue;
        // The value is stored with all 32 bits; the 24-bit cut applies on reading only.
        record.*kIMEStyleFields[i].value = uint32_t(value);
        record.mask |= kIMEStyleFields[i].bit;
    }
    movie->SetIMECandidateListStyle(record);
}

// A String argument as UTF-8; null and undefined give the empty text. False with the
// conversion's exception pending.
bool IMETextArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, RIr::ASString& out) {
    out = vm.GetStringManager().GetEmptyString();
    const AS3Value& v = NativeArgs::Get(argc, argv, i);
    return v.IsNullOrUndefined() || NativeArgs::ToText(vm, v, out);
}

void IMESendLangBarMessage(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // Without a language bar there is nowhere to send the message.
    RIr::DisplayObjectBase* bar = DisplayObjectArg(argc, argv, 0, "IMEEx.SendLangBarMessage");
    if (!bar)
        return;
    RIr::ASString command = vm.GetStringManager().GetEmptyString();
    RIr::ASString message = command;
    // The texts convert in argument order, and the first failure returns with its exception
    // pending, before anything is sent.
    if (!IMETextArg(vm, argc, argv, 1, command) || !IMETextArg(vm, argc, argv, 2, message))
        return;
    if (Ptr<IMEManager> manager = IMEManagerOf(vm))
        manager->SendLangBarMessage(bar, command.ToCStr(), message.ToCStr());
}

// The answer is a String in every case, empty when the movie has no manager.
void IMEGetOSVersion(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    String text;
    if (Ptr<IMEManager> manager = IMEManagerOf(vm))
        text = manager->GetOSVersion();
    result.SetString(vm.GetStringManager().CreateFromChars(text.ToCStr(), text.GetSize()));
}

void IMEGetCompositionString(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    String text;
    // The manager is held until the wide text has been copied into text. A null pointer from it
    // counts as no composition and gives the empty string.
    if (Ptr<IMEManager> manager = IMEManagerOf(vm))
        if (const char16_t* wide = manager->GetCompositionString())
            text = String::FromWide(wide);
    result.SetString(vm.GetStringManager().CreateFromChars(text.ToCStr(), text.GetSize()));
}

// Script finds the members by these exact names, so the mixed capitals are part of the interface.
// SendLangBarMessage takes exactly three arguments; null is accepted for either text.
const NativeMethodDesc kIMEExMethods[] = {
    {IMEGetCandidateListStyle, nullptr, "getIMECandidateListStyle", nullptr, kStaticCall0, nullptr},
    {IMESetCandidateListStyle, nullptr, "setIMECandidateListStyle", nullptr, kStaticCall1, nullptr},
    {IMESendLangBarMessage, nullptr, "SendLangBarMessage", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 3, 3), nullptr},
    {IMEGetOSVersion, nullptr, "GetOSVersion", nullptr, kStaticCall0, nullptr},
    {IMEGetCompositionString, nullptr, "GetCompositionString", nullptr, kStaticCall0, nullptr},
};

const DeclaredClassDecl kIMEExDecl = {"IMEEx",       "rediduduv.rir",
                                      kStaticFinal,  DeclaredKind::kEventDispatcher,
                                      nullptr,       0,
                                      kIMEExMethods, RD_COUNT_OF(kIMEExMethods),
                                      nullptr,       0,
                                      nullptr,       0};

// Unlike IMEEx, this class has no methods: its whole content is the slot table, whose defaults
// make a new object mean "nothing set".
const DeclaredClassDecl kIMECandidateListStyleDecl = {"IMECandidateListStyle",
                                                      "rediduduv.rir",
                                                      kStaticFinal,
                                                      DeclaredKind::kSlots,
                                                      nullptr,
                                                      0,
                                                      nullptr,
                                                      0,
                                                      nullptr,
                                                      0,
                                                      kIMEStyleSlots,
                                                      RD_COUNT_OF(kIMEStyleSlots)};

} // namespace

const DeclaredClassRecord kIMEExClass(kIMEExDecl);
// IMEStyleOf compares against the descriptor inside this very record, so style objects must be
// made from it to be recognised.
const DeclaredClassRecord kIMECandidateListStyleClass(kIMECandidateListStyleDecl);

} // namespace AS3
} // namespace Rediduduv
