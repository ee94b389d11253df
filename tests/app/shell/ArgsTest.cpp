// Command-line options: names, '-' and '/', switches, options with values, lists, typed
// values, view configuration flags, render thread modes, the crash options and the script switch.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "app/shell/AppBase.h"
#include "app/shell/AppImpl.h"
#include "app/shell/Args.h"
#include "as3/vm/interp/FastPathSwitch.h"
#include "platform/sys/CrashHandler.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// An application whose options are parsed from a word list, as AppMain does.
struct ParsedApp {
    // The parser expects the program's name first, so "host" goes in front of the words. The
    // vector keeps the pointers as given and copies no text.
    explicit ParsedApp(std::initializer_list<const char*> words) {
        argv.push_back("host");
        argv.insert(argv.end(), words.begin(), words.end());
        // The descriptions have to be registered before Parse, which matches the words against
        // them.
        app.InitArgDescriptions(app.GetArgs());
        app.GetArgs().Parse(int(argv.size()), argv.data());
    }
    Args& args() { return app.GetArgs(); }
    // Starts from the default configuration on each call, so the result shows the defaults plus
    // the options. It also sets applied, which stays false until View() has run; call it before
    // reading that field.
    ViewConfig View() {
        ViewConfig config = ViewConfig::Default();
        applied = app.ApplyViewConfigArgs(config, app.GetArgs());
        return config;
    }

    AppBase app;
    std::vector<const char*> argv;
    bool applied = false;
};

TEST(Args, EveryOptionHasAValueAfterParsing) {
    ParsedApp parsed({});
    const char* longNames[] = {"Help",       "Print",         "MultiThreaded",  "SingleThreaded",
                               "FullScreen", "VSync",         "BufferFormat",   "SoftwareRender",
                               "WatchDog",   "DeferredCtx",   "DynamicShaders", "NoDebugPopups",
                               "Minidump",   "StaticBuffers", "ShaderModel20",  "GPUDebug",
                               "launchTo",   "quor.config",   "NoScriptFastPaths"};
    // The names above are the whole table, so an option added to the application has to be added
    // to the list and to this count.
    EXPECT_EQ(parsed.args().GetDescriptionCount(), 19u);
    for (const char* name : longNames) {
        Ptr<ArgValue> value = parsed.args().GetValue(name);
        ASSERT_TRUE(value) << name;
        // The value expected for an option not given depends on its kind: "false" for a switch,
        // empty text for the others. The kind is looked up in the description with the same long
        // name.
        uint32_t kind = 0;
        for (size_t i = 0; i < parsed.args().GetDescriptionCount(); ++i) {
            if (std::string(parsed.args().GetDescription(i).longName) == name)
                kind = parsed.args().GetDescription(i).flags & kArgKindMask;
        }
        if (kind == kArgSwitch)
            EXPECT_STREQ(value->GetString().ToCStr(), "false") << name;
        else
            EXPECT_STREQ(value->GetString().ToCStr(), "") << name;
    }
    // A list not given is one empty text.
    EXPECT_EQ(parsed.args().GetValue("quor.config")->GetCount(), 1u);
    // An unknown name gives no value object, yet GetString and GetBool still answer with empty
    // text and false. A misspelt name therefore reads just like an option not given.
    EXPECT_FALSE(parsed.args().GetValue("NoSuchOption"));
    EXPECT_STREQ(parsed.args().GetString("NoSuchOption").ToCStr(), "");
    EXPECT_FALSE(parsed.args().GetBool("NoSuchOption"));
}

TEST(Args, FullScreenBySlashDashAndShortName) {
    for (const char* word : {"/FullScreen", "-FullScreen", "-f", "/f"}) {
        ParsedApp parsed({word});
        EXPECT_TRUE(parsed.View().flags & ViewConfig::kFullScreen) << word;
    }
    // One mark introduces an option; a second dash keeps the word from matching. The next case
    // shows that upper and lower case matter too.
    ParsedApp twoDashes({"--FullScreen"});
    EXPECT_FALSE(twoDashes.View().flags & ViewConfig::kFullScreen);
    ParsedApp wrongCase({"-fullscreen"});
    EXPECT_FALSE(wrongCase.View().flags & ViewConfig::kFullScreen);
}

TEST(Args, ViewFlagsFromSwitches) {
    ParsedApp parsed({"-sy", "-sw", "-deferred", "-sbuf", "-gpudbg", "-sm20"});
    ViewConfig view = parsed.View();
    EXPECT_TRUE(parsed.applied);
    // No word asked for kSizeValid or kPrecompileShaders: they come from the default
    // configuration. Precompiling goes off only through "-dynshader", checked at the end.
    uint32_t expected = ViewConfig::kSizeValid | ViewConfig::kVSync | ViewConfig::kSoftwareRender |
                        ViewConfig::kDeferredContext | ViewConfig::kStaticBuffers | ViewConfig::kGpuDebug |
                        ViewConfig::kShaderModel20 | ViewConfig::kPrecompileShaders;
    EXPECT_EQ(view.flags, expected);
    EXPECT_EQ(view.width, 1280);
    EXPECT_EQ(view.height, 720);
    // The configuration points to the application's own Args and holds no copy, so it must not be
    // used after the application is gone.
    EXPECT_EQ(view.args, &parsed.args());
    ParsedApp dynamic({"-dynshader"});
    EXPECT_FALSE(dynamic.View().flags & ViewConfig::kPrecompileShaders);
}

TEST(Args, BufferFormat) {
    // A bit count of -1 means that the field was not set: "D16" sets the depth alone. A letter
    // followed by another letter gives 0, as the colour in "CD24", but a letter at the very end
    // leaves -1, as the depth in "C32D". An unknown letter is passed over with its digits. Nine
    // digits are accepted and ten refused, even for 1234567890, which would fit an int. A refused
    // text leaves all three at -1, including a correct "D24" after the bad number.
    struct Case {
        const char* text;
        int color, depth, stencil;
        bool accepted;
    } cases[] = {
        {"C16D16S0", 16, 16, 0, true},
        {"c32d24s8", 32, 24, 8, true},
        {"D16", -1, 16, -1, true},
        {"C32D", 32, -1, -1, true},
        {"CD24", 0, 24, -1, true},
        {"X8C8", 8, -1, -1, true},
        {"C1234567890", -1, -1, -1, false},
        {"C99999999999999999999D24", -1, -1, -1, false},
        {"C123456789", 123456789, -1, -1, true},
    };
    for (const Case& c : cases) {
        ParsedApp parsed({"-fmt", c.text});
        // View() has to come before the check of applied, which it sets.
        ViewConfig view = parsed.View();
        EXPECT_EQ(parsed.applied, c.accepted) << c.text;
        EXPECT_EQ(view.colorBits, c.color) << c.text;
        EXPECT_EQ(view.depthBits, c.depth) << c.text;
        EXPECT_EQ(view.stencilBits, c.stencil) << c.text;
    }
}

TEST(Args, OptionArgumentsAndLists) {
    // An option with one argument takes the next word, whatever it is.
    ParsedApp taken({"-dump", "-f"});
    EXPECT_STREQ(taken.args().GetString("Minidump").ToCStr(), "-f");
    // The word "-f" was used up as the report path, so it does not also switch full screen on.
    EXPECT_FALSE(taken.args().GetBool("FullScreen"));

    // Missing argument: logged, the value stays empty.
    ParsedApp missing({"-dump"});
    EXPECT_STREQ(missing.args().GetString("Minidump").ToCStr(), "");

    // The list takes words until the next option, here two. "stray.swf" comes after a switch,
    // which takes no argument, and is not added to the list that ended before it.
    ParsedApp list({"-quor.config", "logging=true", "logFile=a.txt", "-VSync", "stray.swf"});
    Ptr<ArgValue> config = list.args().GetValue("quor.config");
    ASSERT_TRUE(config);
    ASSERT_EQ(config->GetCount(), 2u);
    EXPECT_STREQ(config->GetString(0).ToCStr(), "logging=true");
    EXPECT_STREQ(config->GetString(1).ToCStr(), "logFile=a.txt");
    EXPECT_STREQ(config->GetString(5).ToCStr(), ""); // past the end
    EXPECT_TRUE(list.args().GetBool("VSync"));

    // An unknown option does not end the parsing: the "-st" behind it still counts. The path stays
    // one value despite its slash and space.
    ParsedApp launch({"/launchTo", "games/Some Game.swf", "-unknown", "-st"});
    EXPECT_STREQ(launch.args().GetString("launchTo").ToCStr(), "games/Some Game.swf");
    EXPECT_TRUE(launch.args().GetBool("SingleThreaded"));
}

TEST(Args, RenderThreadModes) {
    // The modes are 2 with no switch, 0 for "-mt" and 1 for "-st", which wins when both are given.
    // "-wd" adds 0x1000 to whichever mode was chosen, so alone it gives 0x1002.
    struct Case {
        std::initializer_list<const char*> words;
        uint32_t mode;
    } cases[] = {
        {{}, 2},
        {{"-mt"}, 0},
        {{"-st"}, 1},
        {{"-st", "-mt"}, 1},
        {{"-wd"}, 2 + 0x1000},
        {{"-mt", "-wd"}, 0x1000},
    };
    for (const Case& c : cases) {
        ParsedApp parsed(c.words);
        EXPECT_EQ(parsed.app.GetRenderThreadMode(), c.mode);
    }
}

TEST(Args, CreateValueTypes) {
    // Integers follow the C prefixes, so "010" is octal and gives 8, and their text is made from
    // the number, not from the input. Trailing letters or a number too large give no value at all.
    // Floats lose their fraction toward zero as integers, -2.75 becoming -2, and print six
    // decimals. A Boolean is true only for "true"; "True" still makes a value, but a false one. A
    // string read as an integer uses its leading digits, so "123abc" gives 123.
    struct Case {
        const char* text;
        uint32_t type;
        bool made;
        int32_t asInt;
        const char* asString;
    } cases[] = {
        {"0x10", kArgInt, true, 16, "16"},           {"010", kArgInt, true, 8, "8"},
        {"-42", kArgInt, true, -42, "-42"},          {"12abc", kArgInt, false, 0, ""},
        {"99999999999", kArgInt, false, 0, ""},      {"1.5", kArgFloat, true, 1, "1.500000"},
        {"-2.75", kArgFloat, true, -2, "-2.750000"}, {"1.5x", kArgFloat, false, 0, ""},
        {"true", kArgBool, true, 1, "true"},         {"True", kArgBool, true, 0, "false"},
        {"text", kArgString, true, 0, "text"},       {"123abc", kArgString, true, 123, "123abc"},
    };
    for (const Case& c : cases) {
        Ptr<ArgValue> value = Args::CreateValue(c.text, c.type | kArgOption);
        ASSERT_EQ(bool(value), c.made) << c.text;
        // Where no value was expected there is nothing more to read, and the pointer must not be
        // followed.
        if (!value)
            continue;
        EXPECT_EQ(value->GetInt(), c.asInt) << c.text;
        EXPECT_STREQ(value->GetString().ToCStr(), c.asString) << c.text;
    }
    EXPECT_FALSE(Args::CreateValue(nullptr, kArgString));
    EXPECT_FALSE(Args::CreateValue("x", 0x1));
}

TEST(Args, FloatValuesConvertSafely) {
    // Converting NaN or a float beyond the integer range is undefined in C++, so GetInt has to
    // handle these before any cast: NaN becomes 0 and 1e30 stops at INT32_MAX. NaN still counts as
    // true, since it is not equal to zero.
    ArgValueFloat nan(String("nan"), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.GetInt(), 0);
    EXPECT_TRUE(nan.GetBool());
    ArgValueFloat huge(String("1e30"), 1e30f);
    EXPECT_EQ(huge.GetInt(), INT32_MAX);
    ArgValueFloat small(String("-1e30"), -1e30f);
    EXPECT_EQ(small.GetInt(), INT32_MIN);
    // A string value clamps a number that is too large, whereas CreateValue refuses the same text
    // for an integer option.
    ArgValueString big(String("99999999999"));
    EXPECT_EQ(big.GetInt(), INT32_MAX);
}

TEST(Args, DuplicateAndNamelessDescriptionsAreSkipped) {
    Args args;
    // The last row, with null names and zero flags, ends the table. The heading also has null
    // names, but its flags keep it from being taken as the end.
    const ArgDesc table[] = {
        {"a", "Alpha", kArgSwitch | kArgBool, "", ""},
        {"a", "Again", kArgSwitch | kArgBool, "", ""},
        {"b", "Alpha", kArgSwitch | kArgBool, "", ""},
        {"", "", kArgSwitch | kArgBool, "", ""},
        {nullptr, nullptr, kArgHeading, nullptr, "Heading"},
        {"n", "Number", kArgOption | kArgInt | kArgMandatory, "7", ""},
        {nullptr, "Words", kArgList | kArgString | kArgPositional, "", ""},
        {nullptr, nullptr, 0, nullptr, nullptr},
    };
    args.AddDescriptions(table);
    EXPECT_EQ(args.GetDescriptionCount(), 4u); // Alpha, heading, Number, Words
    EXPECT_FALSE(args.IsRegistered("Again"));
    // The short name b was free, but its long name was taken: a clash in either name drops the
    // whole row.
    EXPECT_FALSE(args.IsRegistered("b"));
    // "one" and "two" belong to no option and go to the positional list. The switch ends that
    // list, so "three" is not added.
    const char* argv[] = {"host", "one", "two", "-a", "three"};
    args.Parse(5, argv);
    EXPECT_TRUE(args.GetBool("a"));
    EXPECT_EQ(args.GetValue("Number")->GetInt(), 7); // the default, after the mandatory warning
    Ptr<ArgValue> words = args.GetValue("Words");
    ASSERT_EQ(words->GetCount(), 2u);
    EXPECT_STREQ(words->GetString(1).ToCStr(), "two");
}

TEST(Args, CrashOptionsInstallTheReportWriter) {
    {
        ParsedApp none({});
        // Parsing only stores the values; OnArgs is the step that acts on them, and its result
        // tells whether the options are acceptable.
        EXPECT_TRUE(none.app.OnArgs(none.args(), 0));
        EXPECT_FALSE(none.app.GetImpl()->IsQuiet());
        EXPECT_FALSE(CrashHandler::IsInstalled());
    }
    {
        ParsedApp quiet({"-ndp"});
        EXPECT_TRUE(quiet.app.OnArgs(quiet.args(), 0));
        // "-ndp" makes the application quiet and nothing more, while "-dump" below makes it quiet
        // and also installs the report writer.
        EXPECT_TRUE(quiet.app.GetImpl()->IsQuiet());
        EXPECT_FALSE(CrashHandler::IsInstalled());
    }
    {
        std::string path = testing::TempDir() + "crash.txt";
        ParsedApp dump({"-dump", path.c_str()});
        EXPECT_TRUE(dump.app.OnArgs(dump.args(), 0));
        EXPECT_TRUE(dump.app.GetImpl()->IsQuiet());
        EXPECT_TRUE(CrashHandler::IsInstalled());
        EXPECT_EQ(std::string(CrashHandler::GetReportPath()), path);
        // The handler is installed for the whole process, not for one application. Left in place,
        // it would fail the next block, which expects none.
        CrashHandler::Uninstall();
    }
    {
        // Ten characters over the limit: the path is refused, not cut short, and no handler is
        // installed.
        std::string longPath(CrashHandler::kMaxReportPath + 10, 'x');
        ParsedApp tooLong({"-dump", longPath.c_str()});
        EXPECT_FALSE(tooLong.app.OnArgs(tooLong.args(), 0));
        EXPECT_FALSE(CrashHandler::IsInstalled());
    }
}

TEST(Args, NoScriptFastPathsTurnsTheScriptMachinesSwitchOff) {
    // The switch is shared by the whole process, so its state is saved here and put back at the
    // end. The checks in between are EXPECTs, which do not leave the test early and skip the
    // restore.
    const bool before = AS3::AreScriptFastPathsOn();
    // Turned on first, so that the run without the option shows that it leaves the switch alone.
    AS3::SetScriptFastPaths(true);
    ParsedApp plain({});
    EXPECT_TRUE(plain.app.OnArgs(plain.args(), 0));
    EXPECT_TRUE(AS3::AreScriptFastPathsOn());
    ParsedApp off({"-noScriptFastPaths"});
    EXPECT_TRUE(off.app.OnArgs(off.args(), 0));
    EXPECT_FALSE(AS3::AreScriptFastPathsOn());
    AS3::SetScriptFastPaths(before);
}

} // namespace
