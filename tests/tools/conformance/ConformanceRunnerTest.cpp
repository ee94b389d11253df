// The conformance runner on movies written by the test movie writer: the exact frame count
// (0 included), whole long trace lines, injected input read, a drawn frame at the stage's size, a
// load delivered within its frame, and the judges: trace lines with number tolerances and
// pictures compared value by value; shared objects kept in a save folder of the play's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tools/conformance/ConformanceCase.h"
#include "tools/conformance/ImageJudge.h"
#include "tools/conformance/InputScript.h"
#include "tools/conformance/MoviePlayer.h"
#include "tools/conformance/TraceJudge.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;
using namespace Rediduduv::Test;

namespace {

const std::string kLongLine(3000, 'x');

// A square of 2000 twips at the origin, filled with fill 1.
MovieWriter SquareRecords() {
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 1, 0);
    shapes.Change(records, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    ShapeWriter::Line(records, 2000, 0);
    ShapeWriter::Line(records, 0, 2000);
    ShapeWriter::Line(records, -2000, 0);
    ShapeWriter::Line(records, 0, -2000);
    ShapeWriter::EndShape(records);
    return records;
}

// A three-frame movie (it loops) whose document class traces a 3,000-character line when made
// and its current frame from a frame script on every frame. A red
// square sits at (50, 50) pixels on a grey stage of 550 x 400.
std::vector<uint8_t> BuildFrameTracingMovie() {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object");
    const uint32_t clip = b.QName("flash.display", "MovieClip"), doc = b.QName("", "Doc");
    const uint32_t trace = b.QName("", "trace"), currentFrame = b.QName("", "currentFrame");
    const uint32_t onFrame = b.QName("", "onFrame"), addFrameScript = b.QName("", "addFrameScript");

    AbcMethod frameMethod = b.Method();
    frameMethod.Code().GetLocal0().PushScope().FindPropStrict(trace).GetLocal0().GetProperty(currentFrame);
    frameMethod.Code().CallPropVoid(trace, 1).ReturnVoid();

    AbcMethod init = b.Method();
    AbcCode& c = init.Code();
    c.GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    c.FindPropStrict(trace).PushString(kLongLine).CallPropVoid(trace, 1);
    c.GetLocal0();
    for (int frame = 0; frame < 3; ++frame)
        c.PushByte(int8_t(frame)).GetLocal0().GetProperty(onFrame);
    c.CallPropVoid(addFrameScript, 6).ReturnVoid();
    AbcClass docClass = b.Class(doc, clip, init, b.Method().WithBody());
    docClass.Instance().Method(onFrame, frameMethod);
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.GetScopeObject(0).GetLex(object).PushScope().GetLex(clip).PushScope().GetLex(clip);
    m.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1,
                                                 {FillStyleRecord::Solid(0xFFE02020)}, {}, SquareRecords()));
    tags.DoABC(1, "", b.Finish());
    tags.SymbolClass({{0, "Doc"}});
    PlaceSpec square;
    square.depth = 1;
    square.characterId = 1;
    MatrixRecord at;
    at.translateX = at.translateY = 1000;
    square.matrix = at;
    WritePlaceObject2(tags, square);
    tags.ShowFrame().ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

// A one-frame movie whose main timeline is bound to Doc, a class of superName; Doc's script
// traces "script ran" before defining it and its constructor traces "constructed".
std::vector<uint8_t> BuildDocumentClassMovie(const char* superPackage, const char* superName) {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), base = b.QName(superPackage, superName);
    const uint32_t doc = b.QName("", "Doc"), trace = b.QName("", "trace");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    init.Code().FindPropStrict(trace).PushString("constructed").CallPropVoid(trace, 1).ReturnVoid();
    AbcClass docClass = b.Class(doc, base, init, b.Method().WithBody());
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.FindPropStrict(trace).PushString("script ran").CallPropVoid(trace, 1);
    m.GetScopeObject(0).GetLex(object).PushScope();
    if (base != object)
        m.GetLex(base).PushScope();
    m.GetLex(base).NewClass(docClass).PopScope();
    if (base != object)
        m.PopScope();
    m.InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", b.Finish());
    tags.SymbolClass({{0, "Doc"}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

// A one-frame movie whose script traces each text.
std::vector<uint8_t> BuildTraceMovie(const std::vector<const char*>& texts) {
    AbcBuilder b;
    const uint32_t trace = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    for (const char* text : texts)
        m.FindPropStrict(trace).PushString(text).CallPropVoid(trace, 1);
    m.ReturnVoid();
    b.Script(main);
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(0, "", b.Finish());
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

// A one-frame movie whose document class draws a red triangle with slanted edges into a white
// BitmapData of 100 x 100 and shows it in a Bitmap at the stage's corner.
std::vector<uint8_t> BuildDrawIntoBitmapMovie() {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), clip = b.QName("flash.display", "MovieClip");
    const uint32_t doc = b.QName("", "Doc"), shape = b.QName("flash.display", "Shape");
    const uint32_t bitmapData = b.QName("flash.display", "BitmapData");
    const uint32_t bitmap = b.QName("flash.display", "Bitmap"), graphics = b.QName("", "graphics");
    const uint32_t beginFill = b.QName("", "beginFill"), moveTo = b.QName("", "moveTo");
    const uint32_t lineTo = b.QName("", "lineTo"), endFill = b.QName("", "endFill");
    const uint32_t draw = b.QName("", "draw"), addChild = b.QName("", "addChild");
    AbcMethod init = b.Method();
    init.Locals(3).MaxStack(6);
    AbcCode& c = init.Code();
    c.GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    c.FindPropStrict(shape).ConstructProp(shape, 0).SetLocal(1);
    c.GetLocal(1).GetProperty(graphics).PushInt(0xFF0000).CallPropVoid(beginFill, 1);
    c.GetLocal(1).GetProperty(graphics).PushByte(3).PushByte(2).CallPropVoid(moveTo, 2);
    c.GetLocal(1).GetProperty(graphics).PushByte(97).PushByte(31).CallPropVoid(lineTo, 2);
    c.GetLocal(1).GetProperty(graphics).PushByte(17).PushByte(95).CallPropVoid(lineTo, 2);
    c.GetLocal(1).GetProperty(graphics).CallPropVoid(endFill, 0);
    c.FindPropStrict(bitmapData).PushByte(100).PushByte(100).PushFalse().PushInt(0xFFFFFF);
    c.ConstructProp(bitmapData, 4).SetLocal(2);
    c.GetLocal(2).GetLocal(1).CallPropVoid(draw, 1);
    c.GetLocal0().FindPropStrict(bitmap).GetLocal(2).ConstructProp(bitmap, 1).CallPropVoid(addChild, 1);
    c.ReturnVoid();
    AbcClass docClass = b.Class(doc, clip, init, b.Method().WithBody());
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.GetScopeObject(0).GetLex(object).PushScope().GetLex(clip).PushScope().GetLex(clip);
    m.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0xFF, 0xFF, 0xFF);
    tags.DoABC(1, "", b.Finish());
    tags.SymbolClass({{0, "Doc"}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

class ConformanceRunner : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd-conformance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        moviePath_ = folder_ + "/test.swf";
        const std::vector<uint8_t> bytes = BuildFrameTracingMovie();
        FILE* file = std::fopen(moviePath_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
    }
    static void TearDownTestSuite() {
        RIr::PlayerSystemStop();
        std::remove(moviePath_.c_str());
        rmdir(folder_.c_str());
    }

    static PlayResult Play(uint32_t frames, std::vector<uint32_t> capture = {}) {
        PlayRequest request;
        request.moviePath = moviePath_;
        request.frames = frames;
        request.captureFrames = std::move(capture);
        PlayResult result;
        EXPECT_TRUE(PlayMovie(request, &result)) << result.error;
        return result;
    }
    static std::string LogText(const PlayResult& r) {
        std::string text;
        for (const std::string& line : r.log)
            text += line + "\n";
        return text;
    }

    static std::string folder_;
    static std::string moviePath_;
};

std::string ConformanceRunner::folder_;
std::string ConformanceRunner::moviePath_;

TEST_F(ConformanceRunner, PlaysExactlyTheFramesAskedWithLongLinesWhole) {
    const struct {
        uint32_t frames;
        std::vector<std::string> lines; // after the long line of the constructor
    } cases[] = {
        {0, {}},
        {1, {"1"}},
        {2, {"1", "2"}},
        {5, {"1", "2", "3", "1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        PlayResult r = Play(c.frames);
        EXPECT_EQ(r.framesPlayed, c.frames);
        std::vector<std::string> lines = TraceJudge::Lines(r.trace);
        if (c.frames == 0) {
            // Nothing played: not even the document class was made.
            EXPECT_TRUE(lines.empty()) << r.trace;
            continue;
        }
        ASSERT_FALSE(lines.empty()) << LogText(r);
        EXPECT_EQ(lines[0], kLongLine);
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines) << LogText(r);
    }
}

// A WAV file of 16-bit mono samples: a 1 kHz sine at a quarter of full scale.
std::string Wav16(uint32_t frames, uint32_t rate) {
    auto u32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    auto u16 = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(0.25 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / rate)));
        data += u16(uint16_t(v));
    }
    return "RIFF" + u32(uint32_t(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
           u32(rate * 2) + u16(2) + u16(16) + "data" + u32(uint32_t(data.size())) + data;
}

// Corpus movies that read files beside them, each played from a folder of its own holding those
// files: "sound" plays its library sound and a file sound to their end through the player's
// sound renderer (the frames, not the clock, move the sounds on); "urlloader" reads text, bytes
// and variables and misses a file.
TEST_F(ConformanceRunner, PlaysCorpusMoviesWithTheFilesBesideThem) {
    const struct {
        const char* movie;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        {"sound", {{"beside.wav", Wav16(4410, 44100)}}},
        {"urlloader",
         {{"text.txt", "one\ntwo\n"},
          {"data.bin", std::string("\x00\x01\x7f\x80\xff", 5)},
          {"vars.txt", "name=rir&count=3&text=a%20b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        char pattern[] = "/tmp/rd-conformance-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string folder = pattern;
        const std::string movie = folder + "/" + c.movie + ".swf";
        std::filesystem::copy_file(std::string(RD_MOVIE_CORPUS_DIR) + "/" + c.movie + ".swf", movie);
        for (const auto& [name, bytes] : c.files)
            std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        std::ifstream in(std::string(RD_MOVIE_EXPECTED_DIR) + "/" + c.movie + "/expected.txt", std::ios::binary);
        std::stringstream expected;
        expected << in.rdbuf();
        PlayRequest request;
        request.moviePath = movie;
        request.frames = 120;
        PlayResult result;
        EXPECT_TRUE(PlayMovie(request, &result)) << result.error;
        std::filesystem::remove_all(folder);
        EXPECT_EQ(TraceJudge::Lines(result.trace), TraceJudge::Lines(expected.str())) << LogText(result);
    }
}

// The main timeline links only to a Sprite class. Another class has its script run, then the
// link fails with the reference's TypeError, which the runner puts into the trace as the reference
// does with an uncaught error; the class is never constructed.
TEST_F(ConformanceRunner, ADocumentClassThatIsNoSpriteEndsTheTraceWithTypeError2023) {
    const struct {
        const char* package;
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"", "Object", {"script ran", "TypeError: Error #2023: Class Doc$ must inherit from Sprite to link to the root."}},
        {"flash.events", "EventDispatcher",
         {"script ran", "TypeError: Error #2023: Class Doc$ must inherit from Sprite to link to the root."}},
        {"flash.display", "Sprite", {"script ran", "constructed"}},
        {"flash.display", "MovieClip", {"script ran", "constructed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ + "/document_class.swf";
        const std::vector<uint8_t> bytes = BuildDocumentClassMovie(c.package, c.name);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
        PlayRequest request;
        request.moviePath = path;
        request.frames = 1;
        PlayResult r;
        ASSERT_TRUE(PlayMovie(request, &r)) << r.error;
        std::remove(path.c_str());
        EXPECT_EQ(TraceJudge::Lines(r.trace), c.lines) << LogText(r);
    }
}

// Uncaught errors raised in script stay log lines when caller lines ("    at ...") follow the
// machine's note on where they arose: "errorlog_caller" raises one in a function its set-up calls.
TEST_F(ConformanceRunner, UncaughtScriptErrorsWithCallerLinesStayLogLines) {
    PlayRequest request;
    request.moviePath = std::string(RD_MOVIE_CORPUS_DIR) + "/errorlog_caller.swf";
    request.frames = 2;
    PlayResult r;
    ASSERT_TRUE(PlayMovie(request, &r)) << r.error;
    std::ifstream in(std::string(RD_MOVIE_EXPECTED_DIR) + "/errorlog_caller/expected.txt", std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(TraceJudge::Lines(r.trace), TraceJudge::Lines(expected.str())) << LogText(r);
    size_t withCallers = 0;
    for (const std::string& line : r.log) {
        if (line.find("Error #") != std::string::npos && line.find("\n    at ") != std::string::npos)
            ++withCallers;
    }
    EXPECT_GT(withCallers, 0u) << LogText(r);
}

// A carriage return in traced text (a multiline field's paragraph end) ends a line of the trace,
// as in the reference's log.
TEST_F(ConformanceRunner, CarriageReturnsInTracedTextEndLines) {
    const std::string path = folder_ + "/trace_cr.swf";
    const std::vector<uint8_t> bytes = BuildTraceMovie({"a\rb", "c\r", "d"});
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    PlayRequest request;
    request.moviePath = path;
    request.frames = 1;
    PlayResult r;
    ASSERT_TRUE(PlayMovie(request, &r)) << r.error;
    std::remove(path.c_str());
    EXPECT_EQ(r.trace, "a\nb\nc\n\nd\n") << LogText(r);
    EXPECT_EQ(TraceJudge::Lines(r.trace), (std::vector<std::string>{"a", "b", "c", "", "d"}));
}

// The player installs only the script-3 support: a movie without the script-3 flag is loaded but
// never made into a movie.
TEST_F(ConformanceRunner, RefusesAMovieOfTheOlderScriptVersion) {
    const std::string path = folder_ + "/script2.swf";
    MovieWriter tags;
    tags.FileAttributes(0);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.version = 6;
    const std::vector<uint8_t> bytes = BuildMovieFile(options, tags);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    PlayRequest request;
    request.moviePath = path;
    request.frames = 1;
    PlayResult r;
    EXPECT_FALSE(PlayMovie(request, &r));
    std::remove(path.c_str());
    EXPECT_EQ(r.error, "no movie instance");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.framesPlayed, 0u);
}

// Input events in order with their frame boundaries; key names and characters become key codes,
// events the player has no input for are left out and counted.
TEST(InputScript, EventsKeysAndBoundaries) {
    std::vector<InputEvent> input;
    size_t skipped = 0;
    std::string why;
    ASSERT_TRUE(ParseInputScript(
        R"([{"type": "MouseMove", "pos": [10, 20.5]}, {"type": "MouseDown", "pos": [1, 2], "btn": "Right"},
        {"type": "Wait"}, {"type": "KeyDown", "key": "ArrowLeft"}, {"type": "KeyUp", "key": {"Char": "a"}},
        {"type": "TextInput", "codepoint": "\u00e9"}, {"type": "ImePreedit", "text": "x"}, {"type": "MouseWheel", "lines": -3},
        {"type": "KeyDown", "key": "NoSuchKey"}, {"type": "FocusLost"}])",
        &input, &skipped, &why))
        << why;
    EXPECT_EQ(skipped, 1u);
    ASSERT_EQ(input.size(), 9u);
    EXPECT_EQ(input[0].kind, InputEvent::Kind::kMouseMove);
    EXPECT_FLOAT_EQ(input[0].y, 20.5f);
    EXPECT_EQ(input[1].kind, InputEvent::Kind::kMouseDown);
    EXPECT_EQ(input[1].button, 1u);
    EXPECT_EQ(input[2].kind, InputEvent::Kind::kWait);
    EXPECT_EQ(input[3].keyCode, 37u);
    EXPECT_EQ(input[4].keyCode, uint32_t('A'));
    EXPECT_EQ(input[4].charCode, uint32_t('a'));
    EXPECT_EQ(input[5].kind, InputEvent::Kind::kChar);
    EXPECT_EQ(input[5].charCode, 0xE9u);
    EXPECT_EQ(input[6].kind, InputEvent::Kind::kComposition);
    EXPECT_EQ(input[6].text, "x");
    EXPECT_EQ(input[7].wheelLines, -3);
    // The wheel turns where the pointer last was (the last mouse event with a position).
    EXPECT_FLOAT_EQ(input[7].x, 1.0f);
    EXPECT_FLOAT_EQ(input[7].y, 2.0f);
    EXPECT_EQ(input[8].kind, InputEvent::Kind::kFocusOut);
    // The right-hand modifier keys carry the right-hand bit; number-pad keys their own codes.
    input.clear();
    ASSERT_TRUE(ParseInputScript(
        R"([{"type": "KeyDown", "key": "RightShift"}, {"type": "KeyDown", "key": "LeftControl"},
        {"type": "KeyDown", "key": {"Numpad": "1"}}, {"type": "KeyDown", "key": {"Numpad": "/"}},
        {"type": "KeyDown", "key": {"Numpad": "x"}}])",
        &input, &skipped, &why))
        << why;
    EXPECT_EQ(skipped, 1u);
    ASSERT_EQ(input.size(), 4u);
    EXPECT_EQ(input[0].keyCode, 16u);
    EXPECT_EQ(input[0].modifiers, 0x40);
    EXPECT_EQ(input[1].keyCode, 17u);
    EXPECT_EQ(input[1].modifiers, 0);
    EXPECT_EQ(input[2].keyCode, 97u);
    EXPECT_EQ(input[2].charCode, uint32_t('1'));
    EXPECT_EQ(input[3].keyCode, 111u);
    // The cursor block carries the extended bit as keyboards report it; its number-pad copies
    // (Num Lock off) do not, the pad's Enter does.
    const struct {
        const char* name;
        uint32_t keyCode;
        uint8_t modifiers;
    } kNamed[] = {{"End", 35, 0x40},       {"ArrowLeft", 37, 0x40},   {"Delete", 46, 0x40},
                  {"NumpadEnd", 35, 0},    {"NumpadArrowUp", 38, 0},  {"NumpadEnter", 13, 0x40},
                  {"Enter", 13, 0},        {"Escape", 27, 0},         {"NumpadUp", 38, 0},
                  {"NumpadDown", 40, 0},   {"NumpadLeft", 37, 0},     {"NumpadRight", 39, 0},
                  {"NumpadHome", 36, 0},   {"NumpadPageDown", 34, 0}, {"NumpadInsert", 45, 0},
                  {"NumpadDelete", 46, 0}, {"NumpadBegin", 12, 0},    {"Unknown", 0, 0}};
    for (const auto& k : kNamed) {
        input.clear();
        const std::string json = std::string(R"([{"type": "KeyDown", "key": ")") + k.name + "\"}]";
        ASSERT_TRUE(ParseInputScript(json, &input, &skipped, &why)) << why;
        ASSERT_EQ(input.size(), 1u) << k.name;
        EXPECT_EQ(input[0].keyCode, k.keyCode) << k.name;
        EXPECT_EQ(input[0].modifiers, k.modifiers) << k.name;
    }
    input.clear();
    ASSERT_TRUE(ParseInputScript(R"([{"type": "KeyDown", "key": "NumpadEscape"}])", &input, &skipped, &why));
    EXPECT_EQ(skipped, 1u);
    // Typed punctuation comes with the key of a US keyboard that types it, plain or shifted.
    const struct {
        const char* character;
        uint32_t keyCode;
    } kSymbols[] = {{"`", 192}, {"~", 192}, {"-", 189}, {"=", 187},  {"[", 219}, {"}", 221},
                    {"\\\\", 220}, {";", 186}, {"\\\"", 222}, {"<", 188}, {".", 190}, {"?", 191},
                    {"!", 49},  {"(", 57},  {")", 48},  {"\u00e9", 0}};
    for (const auto& k : kSymbols) {
        input.clear();
        const std::string json = std::string(R"([{"type": "KeyDown", "key": {"Char": ")") + k.character + "\"}}]";
        ASSERT_TRUE(ParseInputScript(json, &input, &skipped, &why)) << why;
        ASSERT_EQ(input.size(), 1u) << k.character;
        EXPECT_EQ(input[0].keyCode, k.keyCode) << k.character;
    }
    EXPECT_FALSE(ParseInputScript("{}", &input, &skipped, &why));
    EXPECT_FALSE(ParseInputScript("[{\"pos\": [1, 2]}]", &input, &skipped, &why));
}

// Every event type of the conformance set's input files reaches the player: an input method's
// composition with its caret counted in characters, its committed text as one character each,
// and the text controls as the keys the player's key map binds to them.
TEST(InputScript, InputMethodAndTextControlEvents) {
    std::vector<InputEvent> input;
    size_t skipped = 0;
    std::string why;
    ASSERT_TRUE(ParseInputScript(
        R"([{"type": "ImePreedit", "text": "", "cursor": null}, {"type": "ImePreedit", "text": "\u00a8a", "cursor": [2, 2]},
        {"type": "ImeCommit", "text": "\u00a8r"}, {"type": "TextControl", "code": "Backspace"},
        {"type": "TextControl", "code": "Delete"}, {"type": "TextControl", "code": "Enter"},
        {"type": "TextControl", "code": "Paste"}, {"type": "TextControl", "code": "Copy"},
        {"type": "TextControl", "code": "Cut"}, {"type": "TextControl", "code": "SelectAll"},
        {"type": "TextControl", "code": "Unheard"}])",
        &input, &skipped, &why))
        << why;
    EXPECT_EQ(skipped, 1u);
    ASSERT_EQ(input.size(), 11u);
    EXPECT_EQ(input[0].kind, InputEvent::Kind::kComposition);
    EXPECT_EQ(input[0].text, "");
    EXPECT_EQ(input[0].charCode, 0u);
    EXPECT_EQ(input[1].text, "\u00a8a");
    EXPECT_EQ(input[1].charCode, 1u); // two bytes: one character
    EXPECT_EQ(input[2].kind, InputEvent::Kind::kChar);
    EXPECT_EQ(input[2].charCode, 0xA8u);
    EXPECT_EQ(input[3].kind, InputEvent::Kind::kChar);
    EXPECT_EQ(input[3].charCode, uint32_t('r'));
    const struct {
        uint32_t keyCode;
        uint8_t modifiers;
    } kControls[] = {{8, 0}, {46, 0x40}, {13, 0}, {86, 0x02}, {67, 0x02}, {88, 0x02}, {65, 0x02}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(input[4 + i].kind, InputEvent::Kind::kTextControl) << i;
        EXPECT_EQ(input[4 + i].keyCode, kControls[i].keyCode) << i;
        EXPECT_EQ(input[4 + i].modifiers, kControls[i].modifiers) << i;
    }
}

TEST_F(ConformanceRunner, DrawsTheFrameAtTheStageSize) {
    PlayResult r = Play(3, {2});
    EXPECT_EQ(r.frameImages.count(1), 0u);
    EXPECT_EQ(r.frameImages.count(3), 0u);
    ASSERT_EQ(r.frameImages.count(2), 1u) << LogText(r);
    const RgbaImage& image = r.frameImages[2];
    ASSERT_EQ(image.width, 550u);
    ASSERT_EQ(image.height, 400u);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(at(100, 100), 0xE02020FFu); // inside the square (50..150)
    EXPECT_EQ(at(20, 20), 0x404040FFu);   // the stage
    EXPECT_EQ(at(200, 100), 0x404040FFu);
    EXPECT_EQ(at(549, 399), 0x404040FFu);
}

// A display object drawn into a bitmap is drawn at the display's quality: played at low quality
// (no edge anti-aliasing) every pixel of the triangle's picture is red or white; at the usual
// quality its slanted edges take colours between the two.
TEST_F(ConformanceRunner, DrawIntoABitmapFollowsTheDisplaysQuality) {
    const std::string path = folder_ + "/draw.swf";
    const std::vector<uint8_t> bytes = BuildDrawIntoBitmapMovie();
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    for (bool low : {true, false}) {
        SCOPED_TRACE(low ? "low quality" : "usual quality");
        PlayRequest request;
        request.moviePath = path;
        request.frames = 1;
        request.captureFrames = {1};
        request.lowQuality = low;
        PlayResult r;
        ASSERT_TRUE(PlayMovie(request, &r)) << r.error;
        ASSERT_EQ(r.frameImages.count(1), 1u) << LogText(r);
        const RgbaImage& image = r.frameImages[1];
        ASSERT_GE(image.width, 100u);
        ASSERT_GE(image.height, 100u);
        uint32_t red = 0, between = 0;
        for (uint32_t y = 0; y < 100; ++y)
            for (uint32_t x = 0; x < 100; ++x) {
                const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                EXPECT_EQ(p[0], 255) << x << ", " << y;
                EXPECT_EQ(p[1], p[2]) << x << ", " << y;
                if (p[1] == 0)
                    ++red;
                else if (p[1] != 255)
                    ++between;
            }
        // The triangle covers some 4,200 pixel centres.
        EXPECT_GT(red, 3000u);
        if (low) {
            EXPECT_EQ(between, 0u);
        } else {
            EXPECT_GT(between, 50u);
        }
    }
    std::remove(path.c_str());
}

// The player program on a set laid out as the shared one: the manifest's frame count, the
// verdict line, the exit code.
TEST_F(ConformanceRunner, ThePlayerJudgesATestOfASet) {
    const std::string set = folder_ + "/set", movieFolder = set + "/movies/avm2/frames";
    ASSERT_EQ(
        std::system(
            ("mkdir -p '" + movieFolder + "' && cp '" + moviePath_ + "' '" + movieFolder + "/'").c_str()),
        0);
    auto write = [](const std::string& path, const std::string& text) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    };
    write(movieFolder + "/expected.txt", kLongLine + "\n1\n2\n3\n");
    const struct {
        const char* frames;
        int exitCode;
        const char* firstLine;
    } cases[] = {
        {"3", 0, "passed\t"},
        {"2", 1, "failed\tline 4 of 4 expected: 3 | got: (end)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        write(set + "/MANIFEST.tsv",
              std::string("suite\tname\tframes\thard\tapprox\tnumber_patterns\timages\tinput\tflags\n") +
                  "avm2\tframes\t" + c.frames + "\t0\t\t\t\t0\t\n");
        const std::string command = std::string("SDL_VIDEODRIVER=offscreen '") + RD_CONFORMANCE_PLAYER +
                                    "' --set '" + set + "' --suite avm2 --name frames 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << output;
        EXPECT_EQ(output.substr(0, output.find('\n')), c.firstLine) << output;
    }
    ASSERT_EQ(std::system(("rm -rf '" + set + "'").c_str()), 0);
}

// A Loader's file beside the movie arrives within the frame that asked for it, as between two
// frames of a played movie: the corpus movie loadmovie has its child made in the first frame and
// hears "init" and "complete" in the second.
TEST_F(ConformanceRunner, ALoadArrivesWithinTheFrameThatAskedForIt) {
    const std::string dir = folder_ + "/loads";
    std::filesystem::create_directories(dir);
    for (const char* name : {"loadmovie", "loadchild"})
        std::filesystem::copy_file(std::string(RD_MOVIE_CORPUS_DIR) + "/" + name + ".swf",
                                   dir + "/" + name + ".swf", std::filesystem::copy_options::overwrite_existing);
    const struct {
        uint32_t frames;
        bool made;
        bool completed;
    } cases[] = {{1, true, false}, {2, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        PlayRequest request;
        request.moviePath = dir + "/loadmovie.swf";
        request.frames = c.frames;
        PlayResult result;
        ASSERT_TRUE(PlayMovie(request, &result)) << result.error;
        EXPECT_EQ(result.trace.find("child main") != std::string::npos, c.made) << result.trace;
        EXPECT_EQ(result.trace.find("complete true") != std::string::npos, c.completed) << result.trace;
    }
    std::filesystem::remove_all(dir);
}

// Shared objects flush as in the host: the player keeps them in a save folder of its own under the
// temporary folder, which is gone when it exits, so each play starts with no saved data.
TEST_F(ConformanceRunner, ThePlayerFlushesSharedObjectsIntoAFolderItRemoves) {
    std::ifstream in(std::string(RD_MOVIE_EXPECTED_DIR) + "/sharedobject/expected.txt");
    ASSERT_TRUE(in);
    std::string expected, line;
    while (std::getline(in, line)) {
        expected += line + "\n";
        if (line == "pending") // the end of the first run's lines
            break;
    }
    ASSERT_NE(expected.find("flushed\n"), std::string::npos);
    const std::string temp = folder_ + "/tmp";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        const std::string command = "TMPDIR='" + temp + "' SDL_VIDEODRIVER=offscreen '" +
                                    RD_CONFORMANCE_PLAYER + "' --movie '" + RD_MOVIE_CORPUS_DIR +
                                    "/sharedobject.swf' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        EXPECT_EQ(output.substr(0, expected.size()), expected) << output;
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << output;
    }
    std::filesystem::remove_all(temp);
}

// The corpus movie teardown keeps a drawn Shape, Sprites with graphics, a Bitmap with its
// BitmapData and a TextField in static variables, so they die only with the movie. The player
// prints the trace when the movie is closed: every one of twenty closes ends with exit code 0
// and the whole output.
TEST(ConformancePlayer, ClosesAMovieWhoseStaticsHoldPlayerObjectsEveryTime) {
    std::ifstream expectedFile(RD_MOVIE_EXPECTED_DIR "/teardown/expected.txt", std::ios::binary);
    std::stringstream expectedText;
    expectedText << expectedFile.rdbuf();
    const std::string expected = expectedText.str();
    ASSERT_FALSE(expected.empty());
    char pattern[] = "/tmp/rd-teardown-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string errors = std::string(pattern) + "/stderr.txt";
    const std::string command = std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '") +
                                RD_CONFORMANCE_PLAYER + "' --movie '" RD_MOVIE_CORPUS_DIR "/teardown.swf' 2>'" +
                                errors + "'";
    for (int run = 0; run < 20; ++run) {
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        std::ifstream errorFile(errors, std::ios::binary);
        std::stringstream errorText;
        errorText << errorFile.rdbuf();
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by a signal\n" << output << errorText.str();
        ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run << "\n" << output << errorText.str();
        ASSERT_EQ(output.substr(0, expected.size()), expected) << "run " << run << "\n" << errorText.str();
        // The drawings' render nodes went before their render context.
        ASSERT_EQ(output.find("destroyed with live nodes"), std::string::npos) << output;
    }
    std::remove(errors.c_str());
    rmdir(pattern);
}

// The movie's output judged against expected texts that differ only in a number.
TEST_F(ConformanceRunner, NumbersWithinTheToleranceMatch) {
    PlayResult r = Play(2);
    const std::string expected = kLongLine + "\r\n1.0000001\r\n2\n\n\n";
    const struct {
        const char* manifestTail; // approx, patterns, images, input, flags
        bool match;
    } cases[] = {
        {"1e-6\t\t\t0\tbare_numbers", true},
        {"1e-8\t\t\t0\tbare_numbers", false},
        {"\t\t\t0\tmax_relative=1e-6,bare_numbers", true},
        {"1e-6\t\t\t0\t", false}, // no lines picked for loose numbers
        {"1e-6\t[\"^([0-9.]+)$\"]\t\t0\t", true},
        {"\t\t\t0\t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifestTail);
        ConformanceCase test;
        std::string why;
        ASSERT_TRUE(ParseManifestLine(std::string("avm2\tt\t2\t0\t") + c.manifestTail, &test, &why)) << why;
        TraceJudge judge;
        ASSERT_TRUE(judge.Init(test, &why)) << why;
        TraceVerdict v = judge.Judge(r.trace, expected);
        EXPECT_EQ(v.match, c.match) << v.line << ": " << v.expected << " | " << v.got;
        if (!c.match) {
            EXPECT_EQ(v.line, 2u);
            EXPECT_EQ(v.expected, "1.0000001");
            EXPECT_EQ(v.got, "1");
        }
    }
}

TEST(TraceJudge, LinesAndPatterns) {
    ConformanceCase test;
    std::string why;
    ASSERT_TRUE(ParseManifestLine("lang\tt\t1\t0\t0.01\t[\"x=(.+?), y=(.+?)\\\\)\"]\t\t0\t", &test, &why))
        << why;
    TraceJudge judge;
    ASSERT_TRUE(judge.Init(test, &why)) << why;
    const struct {
        const char* got;
        const char* expected;
        bool match;
    } cases[] = {
        {"(x=1.001, y=2)", "(x=1, y=2.005)", true},
        {"(x=1.1, y=2)", "(x=1, y=2)", false},
        {"p(x=1, y=2) q(x=3, y=4)", "p(x=1, y=2) q(x=3.001, y=4)", true}, // every match of the line
        {"p(x=1, y=2)", "q(x=1, y=2)", false},                            // text outside the numbers
        {"(x=NaN, y=2)", "(x=NaN, y=2)", true},
        {"(x=a, y=2)", "(x=b, y=2)", false},
        {"1.001", "1", false}, // matches no pattern, and bare numbers are not asked for
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge.LinesMatch(c.got, c.expected), c.match) << c.got << " | " << c.expected;
    EXPECT_EQ(TraceJudge::Lines("a\r\nb\n \n\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(TraceJudge::Lines("\n\n").empty());
    TraceVerdict shorter = judge.Judge("a\n", "a\nb\n");
    EXPECT_FALSE(shorter.match);
    EXPECT_EQ(shorter.line, 2u);
    EXPECT_EQ(shorter.got, "(end)");
}

TEST(ConformanceCase, ManifestLines) {
    ConformanceCase c;
    std::string why;
    ASSERT_TRUE(ParseManifestLine(
        "image\tavm2/x\t7\t1\t\t\toutput:last_frame:5:4,output:3:0:0,shot:fs_command:1:2\t1\t"
        "with_renderer,viewport=640x480@1.5,real_time,quality=low",
        &c, &why))
        << why;
    EXPECT_EQ(c.suite, "image");
    EXPECT_EQ(c.name, "avm2/x");
    EXPECT_EQ(c.frames, 7u);
    EXPECT_TRUE(c.hard);
    EXPECT_TRUE(c.input);
    EXPECT_TRUE(c.realTime);
    EXPECT_TRUE(c.lowQuality);
    EXPECT_EQ(c.viewportWidth, 640u);
    EXPECT_EQ(c.viewportHeight, 480u);
    ASSERT_EQ(c.images.size(), 3u);
    EXPECT_EQ(c.FrameOf(c.images[0]), 7u);
    EXPECT_EQ(c.images[0].tolerance, 5);
    EXPECT_EQ(c.images[0].maxOutliers, 4u);
    EXPECT_EQ(c.FrameOf(c.images[1]), 3u);
    EXPECT_EQ(c.images[2].trigger, ImageCheck::Trigger::kFsCommand);
    EXPECT_TRUE(c.HasFlag("with_renderer"));
    const char* bad[] = {
        "suite\tname\tframes\thard\tapprox\tnumber_patterns\timages\tinput\tflags", // the header
        "avm2\tx\t1\t0\t\t\t\t0",                                                   // 8 columns
        "avm2\tx\t1\t0\tabc\t\t\t0\t",                                              // approx not a number
        "avm2\tx\t1\t0\t\t[1]\t\t0\t",                                              // pattern not a string
        "avm2\tx\t1\t0\t\t\toutput:frame:1:1\t0\t",                                 // bad trigger
        "avm2\tx\t1\t0\t\t\toutput:1:300:1\t0\t",                                   // tolerance past 255
    };
    for (const char* line : bad)
        EXPECT_FALSE(ParseManifestLine(line, &c, &why)) << line;
}

// Two pictures written as PNG files and read back: R, G and B values past the tolerance count,
// alpha does not.
TEST(ImageJudge, CountsChannelValuesPastTheTolerance) {
    RgbaImage a;
    a.width = 4;
    a.height = 3;
    a.pixels.assign(4 * 3 * 4, 0x80);
    RgbaImage b = a;
    b.pixels[0] = 0x80 + 10;             // (0, 0) R off by 10
    b.pixels[(1 * 4 + 1) * 4 + 1] += 3;  // (1, 1) G off by 3
    b.pixels[(1 * 4 + 1) * 4 + 2] -= 20; // (1, 1) B off by 20
    b.pixels[(2 * 4 + 3) * 4 + 3] = 0;   // (3, 2) alpha only
    char pattern[] = "/tmp/rd-image-judge-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, pathA = dir + "/a.png", pathB = dir + "/b.png";
    ASSERT_TRUE(WritePngImage(pathA, a));
    ASSERT_TRUE(WritePngImage(pathB, b));
    RgbaImage readA, readB;
    std::string why;
    ASSERT_TRUE(ReadPngImage(pathA, &readA, &why)) << why;
    ASSERT_TRUE(ReadPngImage(pathB, &readB, &why)) << why;
    const struct {
        int tolerance;
        uint64_t maxOutliers;
        uint64_t outliers;
        bool pass;
    } cases[] = {{0, 3, 3, true}, {2, 2, 3, false}, {5, 2, 2, true}, {5, 1, 2, false}, {20, 0, 0, true}};
    for (const auto& c : cases) {
        ImageVerdict v = CompareImages(readB, readA, c.tolerance, c.maxOutliers);
        EXPECT_TRUE(v.sameSize);
        EXPECT_EQ(v.outliers, c.outliers) << c.tolerance;
        EXPECT_EQ(v.pass, c.pass) << c.tolerance;
    }
    RgbaImage narrow = a;
    narrow.width = 3;
    narrow.pixels.resize(3 * 3 * 4);
    EXPECT_FALSE(CompareImages(narrow, readA, 255, 1000).pass);
    EXPECT_FALSE(ReadPngImage(dir + "/missing.png", &narrow, &why));
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());
    rmdir(dir.c_str());
}

} // namespace
