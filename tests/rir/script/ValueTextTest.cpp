// Host value text forms by type code, and script warnings through a holder's filter.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/script/ScriptWarning.h"
#include "rir/script/ValueText.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// The string starts with other text, so a type that wrote nothing would show up as "previous" in
// the result.
std::string TextOf(uint32_t typeWord, uint64_t payload) {
    String out("previous");
    ValueText::ToString(out, typeWord, payload);
    return out.ToCStr();
}

// Goes through uintptr_t, so a pointer narrower than 64 bits is widened without sign extension.
uint64_t PointerPayload(const void* p) {
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

// Stands in for the object interface: the context is the text to write.
void WriteObjectText(void* context, String& out) {
    out.AssignCString(static_cast<const char*>(context));
}

// Answers as the test sets it and records the type it was asked about; the field is mutable
// because the query is const.
class FilterFake : public LogMessageFilter {
public:
    bool IsLogged(const LogMessageId& id) const override {
        lastType = id.type;
        return wanted;
    }
    bool wanted = true;
    mutable uint32_t lastType = 0;
};

} // namespace

TEST(ValueText, TextFormsByType) {
    const char* chars = "caf\xC3\xA9";
    const char* const* managed = &chars; // a managed string's payload points at its characters' pointer
    // The expected text for this in the table is two joined literals, because "\xA9" directly
    // followed by "de" would be read as one longer hex escape.
    const char16_t* wide = u"w\u00E9de";
    // The low bits hold the type code and 0x40 marks a managed value, so 0x43 still reads as type
    // 3. Other high bits are not stripped: 0x85 is a bad type, not a number. The -42 sits in the
    // low 32 bits with zeros above, so those bits alone must be read as signed.
    struct Case {
        uint32_t typeWord;
        uint64_t payload;
        const char* text;
    } cases[] = {
        {0, 0, "undefined"},
        {1, 0, "null"},
        {2, 1, "true"},
        {2, 0x100, "false"}, // only the low byte is the boolean
        {3, uint32_t(-42), "-42"},
        {4, 0xFFFFFFFFu, "4294967295"},
        {5, std::bit_cast<uint64_t>(2.5), "2.5"},
        {5, std::bit_cast<uint64_t>(7.0), "7"},
        {5, std::bit_cast<uint64_t>(-0.0), "0"},
        {5, std::bit_cast<uint64_t>(1e21), "1e+21"},
        {0x06, PointerPayload(chars), "caf\xC3\xA9"},
        {0x46, PointerPayload(managed), "caf\xC3\xA9"},
        {0x06, 0, ""},
        {0x07, PointerPayload(wide),
         "w\xC3\xA9"
         "de"},
        {0x85, std::bit_cast<uint64_t>(2.5), "<bad type>"},
        {12, 0, "<bad type>"},
        {0x40 | 3, 5, "5"}, // the managed flag is not part of the type code
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.typeWord, c.payload), c.text) << "type word 0x" << std::hex << c.typeWord;
}

TEST(ValueText, ObjectKindsAskTheObjectInterface) {
    String out("x");
    char text[] = "[object Sprite]";
    // Types 8 to 11 all take their text from the callback. The payload 0x1234 is no valid address,
    // so it must not be followed.
    for (uint32_t type = 8; type <= 11; ++type) {
        ValueText::ToString(out, type | 0x40, 0x1234, WriteObjectText, text);
        EXPECT_STREQ(out.ToCStr(), "[object Sprite]");
    }
    // Without a callback the result is an empty string, and the text left from the loop is
    // cleared.
    ValueText::ToString(out, 8, 0x1234);
    EXPECT_STREQ(out.ToCStr(), "");
}

TEST(ScriptWarning, GoesThroughTheHolderFilterAndLogs) {
    Ptr<Rediduduv::Test::RecordingLog> own = AdoptRef(new Rediduduv::Test::RecordingLog());
    Ptr<Rediduduv::Test::RecordingLog> global = AdoptRef(new Rediduduv::Test::RecordingLog());
    FilterFake holder;

    LogScriptWarning(holder, own, "%s.attachMovie() failed - export name \"%s\" is not found.", "_root",
                     "Enemy");
    ASSERT_EQ(own->GetMessageCount(), 1u);
    EXPECT_EQ(own->GetMessages()[0].type, 0x24000u);
    EXPECT_EQ(own->GetMessages()[0].text, "_root.attachMovie() failed - export name \"Enemy\" is not found.");
    // The filter is asked with the same type the log receives.
    EXPECT_EQ(holder.lastType, 0x24000u);

    // The filter now refuses, so the count of 1 must not change.
    holder.wanted = false;
    LogScriptWarning(holder, own, "dropped %d", 1);
    EXPECT_EQ(own->GetMessageCount(), 1u);

    holder.wanted = true;
    LogScriptWarning(holder, nullptr, "no log anywhere %d", 2); // no global log: nothing, no crash
    // The global log is process-wide, so it is set for one call only and taken away again before
    // other tests can write to it.
    SetGlobalLog(global);
    LogScriptWarning(holder, nullptr, "to the global log %d", 3);
    SetGlobalLog(nullptr);
    ASSERT_EQ(global->GetMessageCount(), 1u);
    EXPECT_EQ(global->GetMessages()[0].text, "to the global log 3");

    Ptr<LogState> state = AdoptRef(new LogState(own));
    LogScriptWarning(*state, "through the state %d", 4);
    // The state serves as filter and log in one. The count goes from 1 to 2, since neither the
    // refused warning nor the global one reached this log.
    EXPECT_EQ(own->GetMessageCount(), 2u);
}
