// The IME global functions against a recording IME manager: the command and its parameter, the
// style object's keys in and out (only finite numbers taken, colours read back as 24 bits), the
// input language, and what each does without a manager.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/GlobalFunctions.h"
#include "rir/state/IMEManager.h"
#include "rir/state/StateSetImpl.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;

namespace {

// Stands in for the host's IME manager and keeps what the global functions send it. Each call that
// gets through adds one entry to commands or set, so their sizes also show which script calls were
// dropped before reaching the manager. The style answer is steered by the test through hasStyle
// and style.
class RecordingIME : public RIr::IMEManager {
public:
    void SendLangBarMessage(RIr::DisplayObjectBase*, const char*, const char*) override {}
    const char16_t* GetCompositionString() override { return nullptr; }
    String GetOSVersion() override { return String(); }
    void HandleCommand(RIr::MovieImpl* movie, const char* command, const char* parameter) override {
        // Joins both strings so that one comparison checks them, as in
        // "SetCompositionString|12.5". Neither pointer may be null, since both are read as C
        // strings.
        commands.push_back({movie, std::string(command) + "|" + parameter});
    }
    String GetInputLanguage() override { return String("JAPANESE"); }
    bool GetCandidateListStyle(RIr::IMECandidateListStyle* out) override {
        // On false the caller's record stays untouched.
        if (!hasStyle)
            return false;
        *out = style;
        return true;
    }
    void SetCandidateListStyle(const RIr::IMECandidateListStyle& in) override { set.push_back(in); }

    std::vector<std::pair<RIr::MovieImpl*, std::string>> commands;
    std::vector<RIr::IMECandidateListStyle> set;
    RIr::IMECandidateListStyle style;
    bool hasStyle = false;
};

struct ImeRig : CoreRig {
    ImeRig() {
        InstallGlobalFunctions(&global);
        AttachMovie();
    }
    // The body runs before the ime member and the CoreRig base are destroyed, so the movie's state
    // is cleared while manager and movie both still exist.
    ~ImeRig() {
        if (movie)
            movie->GetImpl()->SetState(RIr::kStateIMEManager, nullptr);
    }
    // The rig keeps the owning reference; the returned pointer is good until the rig ends or
    // Install is called again.
    RecordingIME* Install() {
        ime = MakePtr<RecordingIME>();
        movie->GetImpl()->SetState(RIr::kStateIMEManager, ime.Get());
        return ime.Get();
    }
    // Finds the function as a member of the global object and calls it with a null this, as a
    // plain function call rather than a method call.
    Value Fn(const char* name, std::vector<Value> args = {}) {
        return CallValue(Get(global.GetGlobalObject(), name), nullptr, std::move(args));
    }
    Ptr<RecordingIME> ime;
};

} // namespace

TEST(AS2ImeFunctions, WithoutAManagerNothingHappens) {
    ImeRig rig;
    EXPECT_EQ(rig.Text(rig.Fn("getInputLanguage")), "UNKNOWN");
    EXPECT_TRUE(rig.Fn("getIMECandidateListStyle").IsUndefined());
    // A real object with a known key, so the absent manager is the only reason for nothing to
    // happen.
    Value style = rig.New("Object");
    rig.Set(style.GetObject(), "fontSize", Rig::Num(12));
    EXPECT_TRUE(rig.Fn("setIMECandidateListStyle", {style}).IsUndefined());
    EXPECT_TRUE(rig.Fn("imecommand", {rig.Str("a"), rig.Str("b")}).IsUndefined());
}

TEST(AS2ImeFunctions, CommandsAndLanguageGoToTheManager) {
    ImeRig rig;
    RecordingIME* ime = rig.Install();
    EXPECT_EQ(rig.Text(rig.Fn("getInputLanguage")), "JAPANESE");
    // The number has to arrive as text, 12.5 becoming "12.5".
    rig.Fn("imecommand", {rig.Str("SetCompositionString"), Rig::Num(12.5)});
    rig.Fn("imecommand", {rig.Str("only one")}); // needs two arguments
    ASSERT_EQ(ime->commands.size(), 1u);
    EXPECT_EQ(ime->commands[0].first, rig.movie.Get());
    EXPECT_EQ(ime->commands[0].second, "SetCompositionString|12.5");
}

TEST(AS2ImeFunctions, SetStyleTakesFiniteNumbersOfTheKnownKeys) {
    ImeRig rig;
    RecordingIME* ime = rig.Install();
    Value style = rig.New("Object");
    Object* o = style.GetObject();
    // Above the signed 32-bit maximum, so the top byte survives only if the conversion goes to an
    // unsigned value.
    rig.Set(o, "textColor", Rig::Num(double(0xFF102030u)));
    rig.Set(o, "backgroundColor", rig.Str("255"));
    // The script key differs from the record's field, which is selectedBackgroundColor. The
    // field's own name is tried as a key below with 5 and must not replace this value.
    rig.Set(o, "selectedTextBackgroundColor", Rig::Num(-1.9));
    rig.Set(o, "fontSize", Rig::Num(14.7));
    rig.Set(o, "readingWindowFontSize", Rig::Num(NAN));
    rig.Set(o, "readingWindowTextColor", Rig::Num(INFINITY));
    rig.Set(o, "selectedBackgroundColor", Rig::Num(5)); // not a key of the style
    rig.Fn("setIMECandidateListStyle", {style});
    rig.Fn("setIMECandidateListStyle", {Rig::Num(3)}); // no object: nothing
    rig.Fn("setIMECandidateListStyle");
    ASSERT_EQ(ime->set.size(), 1u);
    const RIr::IMECandidateListStyle& s = ime->set[0];
    // One bit for each of the four keys accepted, 0x53 together. The NaN and infinite values leave
    // their bits clear.
    EXPECT_EQ(s.mask, 0x001 | 0x002 | 0x010 | 0x040);
    EXPECT_EQ(s.textColor, 0xFF102030u);
    EXPECT_EQ(s.backgroundColor, 255u);
    EXPECT_EQ(s.selectedBackgroundColor, 0xFFFFFFFFu); // -1.9 truncates to -1
    EXPECT_EQ(s.fontSize, 14u);
    EXPECT_EQ(s.readingWindowFontSize, 0u);
}

TEST(AS2ImeFunctions, GetStyleAnswersOnlyTheSetKeys) {
    ImeRig rig;
    RecordingIME* ime = rig.Install();
    // A manager without a style: unchanged.
    EXPECT_TRUE(rig.Fn("getIMECandidateListStyle").IsUndefined());
    ime->hasStyle = true;
    ime->style.textColor = 0xAB123456;
    ime->style.readingWindowBackgroundColor = 0xCD000001;
    ime->style.fontSize = 20;
    ime->style.backgroundColor = 7; // present in the record, but its bit is clear
    // Selects textColor, fontSize and readingWindowBackgroundColor; what the script gets depends
    // on these bits, not on the field values.
    ime->style.mask = 0x001 | 0x040 | 0x100;
    Value out = rig.Fn("getIMECandidateListStyle");
    ASSERT_EQ(out.GetKind(), Value::kObject);
    Object* o = out.GetObject();
    // The top byte is dropped here, 0xAB123456 reading as 0x123456, whereas
    // readingWindowBackgroundColor below is expected with all its 32 bits.
    EXPECT_EQ(rig.Get(o, "textColor").ToNumber(&rig.env), double(0x123456));
    EXPECT_EQ(rig.Get(o, "readingWindowBackgroundColor").ToNumber(&rig.env), double(0xCD000001u));
    EXPECT_EQ(rig.Get(o, "fontSize").ToNumber(&rig.env), 20);
    EXPECT_TRUE(rig.Get(o, "backgroundColor").IsUndefined());
    EXPECT_TRUE(rig.Get(o, "readingWindowFontSize").IsUndefined());
}
