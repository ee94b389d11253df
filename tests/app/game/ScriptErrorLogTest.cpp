// Corpus movies whose script ends with errors no handler catches, played headless through the
// game application with logging on: each error's log line names what failed and where.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/app/game/CorpusMovieRun.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

class GameAppQuitAfter : public GameApp {
public:
    explicit GameAppQuitAfter(int frames) : framesLeft_(frames) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        if (--framesLeft_ == 0)
            Shutdown();
    }

private:
    int framesLeft_;
};

// The position of the line that starts with text in log, or npos.
size_t LineStarting(const std::string& log, const std::string& text) {
    if (log.compare(0, text.size(), text) == 0)
        return 0;
    const size_t at = log.find("\n" + text);
    return at == std::string::npos ? at : at + 1;
}

// Each of want, a whole line of log, in that order.
template <size_t N> void ExpectWholeLinesInOrder(const std::string& log, const char* const (&want)[N]) {
    size_t from = 0;
    for (const char* line : want) {
        const size_t at = LineStarting(log.substr(from), std::string(line) + "\n");
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << log;
        from += at + strlen(line);
    }
}

} // namespace

TEST(ScriptErrorLog, EachUncaughtErrorNamesWhatFailedAndWhere) {
    GameAppQuitAfter app(9);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "errorlog", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    // Each error's class and message as script sees them, then the member, the receiver, the
    // method and its source line (the movie has debug lines); the lines of Main.hx.
    const char* const want[] = {
        "frame 1",
        "TypeError: Error #1009: Cannot access a property or method of a null object reference. (name "
        "\"missingMember\", receiver null, method Main.readMemberOfNull, line 21)",
        "frame 2",
        "ReferenceError: Error #1069: Property notThere not found on Holder and there is no default value. "
        "(name \"notThere\", receiver Holder, method Main.callMissingMethod, "
        "line 26)",
        "frame 3",
        // A typed field: the compiled code reaches it by slot, without its name.
        "TypeError: Error #1009: Cannot access a property or method of a null object reference. (name "
        "\"count\", receiver null, method Main.readTypedFieldOfNull, line 31)",
        "frame 4",
        // Raised by a native method: its own class and id, the method called on its receiver.
        "EOFError: Error #2030: End of file was encountered. (name \"readInt\", receiver ByteArray, method "
        "Main.readPastEnd, line 36)",
        "frame 5",
        // A class object: Class is dynamic, so the missing member is undefined and no function.
        "TypeError: Error #1006: notThere is not a function. (name \"notThere\", receiver class Holder, "
        "method Main.callMissingStatic, "
        "line 41)",
        "frame 6",
        // Caught and thrown again: still where it first arose.
        "caught 1009",
        "TypeError: Error #1009: Cannot access a property or method of a null object reference. (name "
        "\"missingMember\", receiver null, method Main.readMemberOfNull, line 21)",
        "frame 7",
    };
    ExpectWholeLinesInOrder(log, want);
}

TEST(ScriptErrorLog, AConstructorsErrorIsLoggedAndNothingHidesIt) {
    // The document class's constructor runs main, which throws; without debug lines.
    GameAppQuitAfter app(3);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "errorlog_ctor", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    const size_t error =
        LineStarting(log, "ArgumentError: constructor failed: on purpose (method Main.fail)\n");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_LT(LineStarting(log, "before\n"), error) << log;
    EXPECT_EQ(log.find("No class"), std::string::npos) << log;
    EXPECT_EQ(log.find("not reached"), std::string::npos) << log;
}

// Haxe throws a value that is no Error inside its own exception class, an Error subclass whose
// text is the value's: the line carries that text (Error's toString on the subclass's prototype
// chain, not Object's "[object ValueException]"). An error raised calls deep is followed by a line
// for each script call that led there, the nearest first.
TEST(ScriptErrorLog, ValuesThatAreNoErrorsAndTheCallsThatLedThere) {
    GameAppQuitAfter app(5);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "errorlog_values", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    const char* const want[] = {
        "frame 1",
        "ValueException: a thrown string (method Main.throwString, line 23)",
        "    at Main.onFrame (line 48)",
        "frame 2",
        "ValueException: reason: not an error (method Main.throwObject, line 27)",
        "    at Main.onFrame (line 50)",
        "frame 3",
        "TypeError: Error #1009: Cannot access a property or method of a null object reference. (name "
        "\"missingMember\", receiver null, method Main.innermost, line 32)",
        "    at Main.middle (line 36)",
        "    at Main.outer (line 40)",
        "    at Main.onFrame (line 52)",
        "frame 4",
    };
    ExpectWholeLinesInOrder(log, want);
    EXPECT_EQ(log.find("[object "), std::string::npos) << log;
}
