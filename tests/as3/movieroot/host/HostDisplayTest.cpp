// The host's display operations on a written script-3 movie (a root clip with a three-frame child
// clip "clip", its second frame labelled "second"): geometry records, matrices, colour
// transforms, parents, children as members, text members, timeline moves, user data and the
// children the host attaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/movieroot/host/AS3ValueObjectInterface.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/string/String.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/StickyVariable.h"
#include "support/RecordingLog.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;
using RIr::Value;
using Info = RIr::Value::DisplayInfo;

namespace {

// Builds the movie file the fixture loads. Character 1 is a filled square, character 2 a
// three-frame clip that shows it, and the main timeline places character 2 once. The tests rely on
// its numbers: three clip frames, the label on the second, and the instance name "clip".
std::vector<uint8_t> BuildMovie() {
    MovieWriter square;
    ShapeWriter shapes(TagCode::DefineShape3);
    // Fill style indices take one bit, which is enough for index 1, the only style used. Line
    // style indices take none because the shape has no lines.
    shapes.BitCounts(square, 1, 0);
    shapes.Change(square, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    // Lengths are in twips, 20 to a pixel, so each side is 100 pixels. The four steps add up to
    // zero on both axes, which brings the outline back to its start and closes it.
    ShapeWriter::Line(square, 2000, 0);
    ShapeWriter::Line(square, 0, 2000);
    ShapeWriter::Line(square, -2000, 0);
    ShapeWriter::Line(square, 0, -2000);
    ShapeWriter::EndShape(square);

    MovieWriter clip;
    PlaceSpec clipSquare;
    clipSquare.depth = 1;
    clipSquare.characterId = 1;
    // Placed in the first frame only: an object stays on the display list until a tag removes it,
    // so the square shows in all three frames.
    WritePlaceObject2(clip, clipSquare);
    // A label belongs to the frame that the next ShowFrame ends. Here one frame is already
    // finished, so "second" names frame 2, which is index 1 when counted from 0.
    clip.ShowFrame().FrameLabel("second").ShowFrame().ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    // The frame count 3 has to agree with the three ShowFrame tags in clip. The definition follows
    // the square's and precedes the placement, because a character must be defined before a tag
    // uses it.
    tags.DefineSprite(2, 3, clip);
    PlaceSpec placeClip;
    placeClip.depth = 1;
    placeClip.characterId = 2;
    // The instance name is what makes the path "root.clip" and the member "clip" of the root clip
    // resolve.
    placeClip.name = "clip";
    WritePlaceObject2(tags, placeClip);
    tags.ShowFrame().ShowFrame().End();

    MovieHeaderOptions options;
    // The header holds the rate as 8.8 fixed point: 30 << 8 is 7680, which reads as 30.0 frames a
    // second.
    options.frameRate = 30 << 8;
    // Matches the two ShowFrame tags of the main timeline above.
    options.frameCount = 2;
    return BuildMovieFile(options, tags);
}

// User data that notes each detach. The two vectors grow together, so entry i of both describes
// the same call. A recorder has to live until it is detached, since the movie calls back into it.
class DetachRecorder : public Value::ObjectInterface::UserData {
public:
    void OnDetach(RIr::MovieImpl* movie, void* object) override {
        detached.push_back(object);
        movies.push_back(movie);
    }
    std::vector<void*> detached;
    std::vector<RIr::MovieImpl*> movies;
};

// Loads the written movie afresh for each test and gives it the value interface plus host values
// for the root clip and its child. Tests pass a value's payload to values_ to say which object
// they mean.
class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // The tag loader table is shared by the whole process, so its entries are saved before
        // InstallAllTagLoaders changes them and put back in TearDown. The loop runs ahead of the
        // first assertion, so saved_ is complete even when the rest of SetUp fails.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/rd_hostdisplay_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/movie.swf";
        std::vector<uint8_t> bytes = BuildMovie();
        FILE* f = fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing flushes the buffered bytes; the loader opens the file by path and would
        // otherwise find it short.
        fclose(f);
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        // The Ptr made here is a temporary that ends with the statement, so the support object
        // lives on through the loader's reference. It is set before CreateMovie so that the load
        // already has it.
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3Support>().Get());
        def_ = loader_->CreateMovie(path_.c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        // No test here advances the movie first: after this call the two path lookups below must
        // already find the root clip and its child.
        movie_ = AdoptRef(def_->CreateInstance(true));
        ASSERT_TRUE(movie_);
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        values_ = root_->GetValueInterface();
        ASSERT_TRUE(movie_->FindDisplayObjectByPath(&rootClip_, "root"));
        ASSERT_TRUE(movie_->FindDisplayObjectByPath(&clip_, "root.clip"));
    }
    // Releases from the inside out: the host values that refer to script objects, then the movie,
    // its definition and the loader. A test may have cleared the values and the movie itself, so
    // these steps can run a second time. The tag loaders are restored once nothing of this movie
    // can load any more.
    void TearDown() override {
        rootClip_.SetUndefined();
        clip_.SetUndefined();
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        // rmdir removes only an empty directory, so the file has to go first.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    // Joins the texts of one message type, each ended by a newline, so a search for one message
    // cannot match across two.
    std::string LogOfType(uint32_t type) const {
        std::string text;
        for (const auto& m : log_->GetMessages())
            if (m.type == type)
                text += m.text + "\n";
        return text;
    }
    // A failed read is reported but does not stop the test; the caller then gets a default-built
    // record.
    Info Read(const Value& v) {
        Info info;
        EXPECT_TRUE(values_->GetDisplayInfo(v.GetPayload(), &info));
        return info;
    }
    // The payload is the script object's address kept as an integer. It is turned back into a
    // pointer and then mapped to the core's display object. The unchecked cast to Sprite holds
    // because "clip" is placed from a DefineSprite character.
    RIr::Sprite* ClipSprite() {
        return static_cast<RIr::Sprite*>(AS3ValueObjectInterface::GetDisplayObject(
            reinterpret_cast<AS3Object*>(uintptr_t(clip_.GetPayload()))));
    }

    std::string dir_, path_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    // Both raw pointers come from the movie and own nothing, so they must not be used once movie_
    // is cleared.
    MovieRoot* root_ = nullptr;
    AS3ValueObjectInterface* values_ = nullptr;
    Value rootClip_, clip_;

private:
    // One entry for each tag code, with the code as the index.
    std::vector<RIr::TagLoader> saved_;
};

} // namespace

// Writes a few fields, reads the full record, writes it back unchanged and compares the matrices.
// The positions are whole twips (12.5 is 250, -3 is -60), so rounding does not disturb the exact
// comparisons.
TEST_F(HostDisplay, ReadingThenWritingTheRecordLeavesTheObjectAsItWas) {
    Info moved;
    // The flags choose which fields a write takes; the rest of the record is ignored. That is why
    // yscale and alpha still read 100 below.
    moved.flags = Info::kX | Info::kY | Info::kRotation | Info::kXScale;
    moved.x = 12.5;
    moved.y = -3;
    moved.rotation = 30;
    moved.xscale = 150;
    ASSERT_TRUE(values_->SetDisplayInfo(clip_.GetPayload(), moved));
    Render::Matrix2x4 before;
    ASSERT_TRUE(values_->GetDisplayMatrix(clip_.GetPayload(), &before));
    Info info = Read(clip_);
    // A read marks all twelve low flag bits, so writing info back applies every field behind them
    // and not just the four set above.
    EXPECT_EQ(info.flags & 0xFFF, 0xFFF);
    EXPECT_DOUBLE_EQ(info.x, 12.5);
    EXPECT_DOUBLE_EQ(info.y, -3);
    EXPECT_DOUBLE_EQ(info.rotation, 30);
    EXPECT_DOUBLE_EQ(info.xscale, 150);
    EXPECT_DOUBLE_EQ(info.yscale, 100);
    EXPECT_DOUBLE_EQ(info.alpha, 100);
    EXPECT_TRUE(info.visible);
    ASSERT_TRUE(values_->SetDisplayInfo(clip_.GetPayload(), info));
    Render::Matrix2x4 after;
    ASSERT_TRUE(values_->GetDisplayMatrix(clip_.GetPayload(), &after));
    // The matrix is rebuilt from rotation and scale, so its elements are compared with a small
    // tolerance.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(after.M[r][c], before.M[r][c], 1e-4) << r << c;
    Info again = Read(clip_);
    EXPECT_DOUBLE_EQ(again.x, info.x);
    EXPECT_DOUBLE_EQ(again.rotation, info.rotation);
    EXPECT_DOUBLE_EQ(again.xscale, info.xscale);
}

// The rows run in order on the same clip, and some depend on what an earlier row left: a NaN x
// must leave the 7.25 of the first row, and a NaN alpha the 25 before it. For y, 1.26 pixels is
// 25.2 twips, kept as 25, which reads 1.25. Rotations come back within a half turn: 270 - 360 =
// -90 and -190 + 360 = 170.
TEST_F(HostDisplay, WritingSingleFields) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        uint16_t flags;
        double value;
        // A pointer to member, so one loop can write and read back whichever field the row names.
        double Info::*field;
        double want;
    } cases[] = {
        {"x", Info::kX, 7.25, &Info::x, 7.25},
        {"x NaN keeps the old x", Info::kX, nan, &Info::x, 7.25},
        {"x infinite moves to 0", Info::kX, inf, &Info::x, 0},
        {"y rounds down to a twip", Info::kY, 1.26, &Info::y, 1.25},
        {"rotation 270 is -90", Info::kRotation, 270, &Info::rotation, -90},
        {"rotation -190 is 170", Info::kRotation, -190, &Info::rotation, 170},
        {"yscale", Info::kYScale, 50, &Info::yscale, 50},
        {"alpha", Info::kAlpha, 25, &Info::alpha, 25},
        {"alpha NaN keeps it", Info::kAlpha, nan, &Info::alpha, 25},
    };
    for (const Case& c : cases) {
        Info info;
        info.flags = c.flags;
        info.*c.field = c.value;
        // Stops at the first refused write, since later rows build on the state this one leaves.
        ASSERT_TRUE(values_->SetDisplayInfo(clip_.GetPayload(), info)) << c.what;
        EXPECT_NEAR(Read(clip_).*c.field, c.want, 1e-9) << c.what;
    }
    // visible is a bool and cannot go through the table's pointer to a double member, so it is
    // checked apart.
    Info hide;
    hide.flags = Info::kVisible;
    hide.visible = false;
    ASSERT_TRUE(values_->SetDisplayInfo(clip_.GetPayload(), hide));
    EXPECT_FALSE(Read(clip_).visible);
}

// Sends a field of view and a projection matrix in one write. The angle is taken, as 200 - 180 =
// 20, while the matrix given with it is not.
TEST_F(HostDisplay, AFieldOfViewSetsNeitherMatrix) {
    Info info;
    info.flags = Info::kFov | Info::kProjectionMatrix;
    info.fov = 200; // the remainder of 180
    // A diagonal of 2 is easy to recognise: reading 2 back at [0][0] would mean the matrix had
    // been applied.
    for (int i = 0; i < 4; ++i)
        info.projectionMatrix[i][i] = 2;
    ASSERT_TRUE(values_->SetDisplayInfo(clip_.GetPayload(), info));
    Info read = Read(clip_);
    EXPECT_DOUBLE_EQ(read.fov, 20);
    EXPECT_NE(read.projectionMatrix[0][0], 2.0f);
}

TEST_F(HostDisplay, MatricesInPixels) {
    // An identity with a translation of 10 and 20. Reading the same numbers back as x and y shows
    // that the matrix counts in pixels, like the record.
    Render::Matrix2x4 m = Render::Matrix2x4::FromAffine(1, 0, 10, 0, 1, 20);
    ASSERT_TRUE(values_->SetDisplayMatrix(clip_.GetPayload(), m));
    Info info = Read(clip_);
    EXPECT_DOUBLE_EQ(info.x, 10);
    EXPECT_DOUBLE_EQ(info.y, 20);
    // The world matrix carries the root clip's move.
    Info rootMove;
    rootMove.flags = Info::kX;
    rootMove.x = 5;
    ASSERT_TRUE(values_->SetDisplayInfo(rootClip_.GetPayload(), rootMove));
    Render::Matrix2x4 world;
    ASSERT_TRUE(values_->GetWorldMatrix(clip_.GetPayload(), &world));
    // The root clip's 5 plus the clip's own 10. The root moved only along x, so y stays at 20.
    EXPECT_FLOAT_EQ(world.Tx(), 15);
    EXPECT_FLOAT_EQ(world.Ty(), 20);
    // Elements that are not finite are refused and change nothing.
    Render::Matrix2x4 bad = m;
    // One bad element is enough to have the whole matrix refused.
    bad.M[0][0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(values_->SetDisplayMatrix(clip_.GetPayload(), bad));
    Render::Matrix3x4 bad3;
    bad3.M[2][3] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(values_->SetMatrix3D(clip_.GetPayload(), bad3));
    // The x of the last accepted matrix, so neither refused call wrote part of its data.
    EXPECT_DOUBLE_EQ(Read(clip_).x, 10);
}

TEST_F(HostDisplay, ColourTransformsAndParents) {
    // The first four arguments are the multipliers, read back as row M[0], and the last four the
    // added amounts, row M[1]. Alpha is the fourth column, so its multiplier 0.75 shows as 75 in
    // the record, which counts in percent.
    Render::Cxform cx(0.5f, 1, 1, 0.75f, 0.1f, 0, 0, 0);
    ASSERT_TRUE(values_->SetCxform(clip_.GetPayload(), cx));
    Render::Cxform read;
    ASSERT_TRUE(values_->GetCxform(clip_.GetPayload(), &read));
    EXPECT_FLOAT_EQ(read.M[0][0], 0.5f);
    EXPECT_FLOAT_EQ(read.M[0][3], 0.75f);
    EXPECT_FLOAT_EQ(read.M[1][0], 0.1f);
    EXPECT_DOUBLE_EQ(Read(clip_).alpha, 75);

    Value parent;
    ASSERT_TRUE(values_->GetParent(clip_.GetPayload(), &parent));
    EXPECT_EQ(parent.GetTypeWord(), 0x4Au);
    // Equal payloads mean the same script object, so this compares identity and not content.
    EXPECT_EQ(parent.GetPayload(), rootClip_.GetPayload());
    ASSERT_TRUE(values_->GetParent(rootClip_.GetPayload(), &parent));
    Value stage;
    ASSERT_TRUE(movie_->FindDisplayObjectByPath(&stage, "stage"));
    EXPECT_EQ(parent.GetPayload(), stage.GetPayload());
    // The stage ends the chain: the call still succeeds and hands back null, so callers must check
    // the type and not only the result.
    ASSERT_TRUE(values_->GetParent(stage.GetPayload(), &parent));
    EXPECT_EQ(parent.GetType(), Value::kNull);

    // Objects of other kinds take no display operation.
    Value object;
    // A plain script object has a valid payload but no display object behind it, so the calls
    // below must return false.
    movie_->CreateObject(&object);
    Info info;
    EXPECT_FALSE(values_->GetDisplayInfo(object.GetPayload(), &info));
    EXPECT_FALSE(values_->SetCxform(object.GetPayload(), cx));
    EXPECT_FALSE(values_->GotoFrame(object.GetPayload(), 1, true));
}

TEST_F(HostDisplay, ChildrenAreMembersOfTheirContainer) {
    Value child;
    ASSERT_TRUE(values_->GetMember(rootClip_.GetPayload(), "clip", &child));
    EXPECT_EQ(child.GetTypeWord(), 0x4Au);
    EXPECT_EQ(child.GetPayload(), clip_.GetPayload());
    EXPECT_TRUE(values_->HasMember(rootClip_.GetPayload(), "clip"));
    // A child's name cannot be overwritten by a value: the call fails and logs a script error, and
    // the child stays.
    EXPECT_FALSE(values_->SetMember(rootClip_.GetPayload(), "clip", Value::Int(1)));
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError)
                  .find("Property 'clip' already exists as a DisplayObject. SetMember aborted."),
              std::string::npos);
    // The stage has its root clip only as a child: a member for reading, not for calling.
    Value stage, root1;
    ASSERT_TRUE(movie_->FindDisplayObjectByPath(&stage, "stage"));
    ASSERT_TRUE(values_->GetMember(stage.GetPayload(), "root1", &root1));
    EXPECT_EQ(root1.GetPayload(), rootClip_.GetPayload());
    EXPECT_FALSE(values_->Invoke(stage.GetPayload(), nullptr, "root1", nullptr, 0));
    // Collects the names in the order they are visited and keeps repeats, so a member reported
    // twice shows up twice.
    struct Names : Value::ObjectInterface::ObjVisitor {
        std::vector<std::string> names;
        void Visit(const char* name, const Value&) override { names.push_back(name); }
    } names;
    values_->VisitMembers(rootClip_.GetPayload(), &names);
    // Once as the property the timeline binds, once as the child.
    EXPECT_EQ(names.names, (std::vector<std::string>{"clip", "clip"}));
    // The refused write and call above must not leave an exception waiting in the machine.
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
}

// The clip is no text field, so the flag only picks the member: false writes "text", true writes
// "htmlText". The two are independent here, which is why "plain" survives the second write and the
// markup comes back unparsed.
TEST_F(HostDisplay, TextGoesThroughTheTextMembers) {
    ASSERT_TRUE(values_->SetText(clip_.GetPayload(), "plain", false));
    ASSERT_TRUE(values_->SetText(clip_.GetPayload(), u"<b>wide</b>", true));
    Value text;
    ASSERT_TRUE(values_->GetText(clip_.GetPayload(), &text, false));
    EXPECT_STREQ(text.GetString(), "plain");
    ASSERT_TRUE(values_->GetMember(clip_.GetPayload(), "htmlText", &text));
    EXPECT_STREQ(text.GetString(), "<b>wide</b>");
    String s;
    values_->ToString(s, Value::Int(-4));
    EXPECT_STREQ(s.ToCStr(), "-4");
}

// Unlike on a clip, both forms are views of one text here: setting either replaces what the other
// returns.
TEST_F(HostDisplay, ATextFieldsTextGoesThroughTheField) {
    Value field;
    movie_->CreateObject(&field, "flash.text.TextField");
    ASSERT_EQ(field.GetType(), Value::kDisplayObject);
    ASSERT_TRUE(values_->SetText(field.GetPayload(), "plain & simple", false));
    Value text;
    ASSERT_TRUE(values_->GetText(field.GetPayload(), &text, false));
    EXPECT_STREQ(text.GetString(), "plain & simple");
    // Asked for as HTML, the plain text is escaped, so "&" comes back as "&amp;". The search is
    // for a part of the string because the field may wrap it in further markup.
    ASSERT_TRUE(values_->GetText(field.GetPayload(), &text, true));
    EXPECT_NE(std::string(text.GetString()).find("plain &amp; simple"), std::string::npos) << text.GetString();

    // HTML set through the value interface is parsed; the script sees the same text.
    ASSERT_TRUE(values_->SetText(field.GetPayload(), u"<b>bold</b> text", true));
    ASSERT_TRUE(values_->GetText(field.GetPayload(), &text, false));
    EXPECT_STREQ(text.GetString(), "bold text");
    ASSERT_TRUE(values_->GetMember(field.GetPayload(), "text", &text));
    EXPECT_STREQ(text.GetString(), "bold text");
    ASSERT_TRUE(values_->GetText(field.GetPayload(), &text, true));
    EXPECT_NE(std::string(text.GetString()).find("<B>bold</B> text"), std::string::npos) << text.GetString();
    // Set as plain text, the tags are ordinary characters and must come back as they were written.
    ASSERT_TRUE(values_->SetText(field.GetPayload(), "<b>kept</b>", false));
    ASSERT_TRUE(values_->GetText(field.GetPayload(), &text, false));
    EXPECT_STREQ(text.GetString(), "<b>kept</b>");
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());

    // A field's position through the display record: twips rounded half away from zero.
    Info info;
    info.flags = Info::kX | Info::kY;
    info.x = 10.125;
    info.y = -10.125;
    ASSERT_TRUE(values_->SetDisplayInfo(field.GetPayload(), info));
    const Info read = Read(field);
    // 10.125 pixels is 202.5 twips, which goes to 203, or 10.15 pixels. The negative value goes to
    // -203 and not to -202.
    EXPECT_DOUBLE_EQ(read.x, 203 * 0.05);
    EXPECT_DOUBLE_EQ(read.y, -203 * 0.05);
}

// The host counts frames from 1 and the sprite from 0, so frame 3 is index 2 and the label
// "second" is index 1. The last argument chooses what follows the move: true stops the clip, false
// lets it play.
TEST_F(HostDisplay, TimelineMovesStopOrPlay) {
    ASSERT_TRUE(values_->GotoFrame(clip_.GetPayload(), 3, true));
    EXPECT_EQ(ClipSprite()->GetCurrentFrame(), 2u);
    EXPECT_EQ(ClipSprite()->GetPlayState(), RIr::Sprite::kStopped);
    ASSERT_TRUE(values_->GotoLabeledFrame(clip_.GetPayload(), "second", false));
    EXPECT_EQ(ClipSprite()->GetCurrentFrame(), 1u);
    EXPECT_EQ(ClipSprite()->GetPlayState(), RIr::Sprite::kPlaying);
    EXPECT_FALSE(values_->GotoLabeledFrame(clip_.GetPayload(), "nowhere", true));
    EXPECT_FALSE(values_->GotoFrame(clip_.GetPayload(), 0, true)); // frames count from 1
}

TEST_F(HostDisplay, SettingUserDataTwiceDetachesTheFirst) {
    DetachRecorder first, second;
    void* link = values_->SetUserData(clip_.GetPayload(), &first, true);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(first.GetOwner(), values_);
    EXPECT_TRUE(first.IsDisplayObject());
    EXPECT_EQ(values_->GetUserData(clip_.GetPayload()), &first);
    // Replacing the data detaches the old one within this call: the recorder hears of it once,
    // with the object's address and the movie, and loses its owner.
    ASSERT_NE(values_->SetUserData(clip_.GetPayload(), &second, false), nullptr);
    ASSERT_EQ(first.detached.size(), 1u);
    EXPECT_EQ(first.detached[0], reinterpret_cast<void*>(uintptr_t(clip_.GetPayload())));
    EXPECT_EQ(first.movies[0], movie_.Get());
    EXPECT_EQ(first.GetOwner(), nullptr);
    EXPECT_EQ(values_->GetUserData(clip_.GetPayload()), &second);
    EXPECT_EQ(values_->GetUserData(rootClip_.GetPayload()), nullptr);
    // Payload 0 names no object, so nothing is attached and the result is null.
    EXPECT_EQ(values_->SetUserData(0, &first, false), nullptr);
    // The movie's end detaches what is left.
    rootClip_.SetUndefined();
    clip_.SetUndefined();
    // The movie has to end here, while the recorders still exist. They are locals and are gone by
    // the time TearDown runs, so a detach from there would call into a dead object.
    movie_.Clear();
    EXPECT_EQ(second.detached.size(), 1u);
}

TEST_F(HostDisplay, AttachMovieReportsAnUnknownSymbol) {
    Value out;
    // The name must be an exported symbol or, as later tests use it, a script class; this one is
    // neither, so the call fails and logs the name.
    EXPECT_FALSE(values_->AttachMovie(rootClip_.GetPayload(), &out, "NoSuchSymbol", "a", 0, nullptr, 0));
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError)
                  .find("attachMovie() failed - export name \"NoSuchSymbol\" is not found."),
              std::string::npos);
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
    // A container is needed: the ByteArray is none.
    Value bytes;
    movie_->CreateObject(&bytes, "flash.utils.ByteArray");
    EXPECT_FALSE(values_->CreateEmptySprite(bytes.GetPayload(), &out, "s", -1));
    // The class name is a good one, so the failure comes from the ByteArray, which cannot hold
    // children.
    EXPECT_FALSE(values_->AttachMovie(bytes.GetPayload(), &out, "flash.display.Sprite", "s", -1, nullptr, 0));
}

// A set on a path without an object returns false but is remembered under the object's path.
// Attaching an object there writes the remembered values into it; a sticky record is then used up,
// while a permanent one is kept for the next object.
TEST_F(HostDisplay, VariablesSetBeforeTheirObjectReachItWhenItIsAttached) {
    // Neither object exists yet: both are remembered under "root.later", in the order set.
    EXPECT_FALSE(movie_->SetVariable("root.later.a", Value::Int(1), RIr::MovieRoot::kSetVarSticky));
    EXPECT_FALSE(movie_->SetVariable("root.later.b", Value::Int(2), RIr::MovieRoot::kSetVarPermanent));
    EXPECT_FALSE(movie_->SetVariable("root.other.c", Value::Int(3), RIr::MovieRoot::kSetVarSticky));
    StringManager& strings = root_->GetVM()->GetStringManager();
    const RIr::ASString later = strings.CreateFromCString("root.later");
    ASSERT_NE(movie_->GetStickyVariables(later), nullptr);

    // A dynamic clip by that name appears (at an index past the end: clamped, and logged).
    Value attached;
    ASSERT_TRUE(values_->AttachMovie(rootClip_.GetPayload(), &attached, "flash.display.MovieClip", "later", 1000,
                                     nullptr, 0));
    // The member's value as a number, whichever way the host value holds it.
    const auto number = [&](const char* path) {
        // Script may hold the same number as an integer or a double, so both are read as a double.
        Value v;
        EXPECT_TRUE(movie_->GetVariable(&v, path)) << path;
        return v.GetType() == Value::kInt ? double(v.GetInt()) : v.GetNumber();
    };
    EXPECT_EQ(number("root.later.a"), 1.0);
    EXPECT_EQ(number("root.later.b"), 2.0);
    // The permanent record stays for the next object of the path; the other path is untouched.
    RIr::StickyVariable* kept = movie_->GetStickyVariables(later);
    ASSERT_NE(kept, nullptr);
    // Only "b" is left in the list: "a" was sticky and went when it was applied.
    EXPECT_STREQ(kept->name.ToCStr(), "b");
    EXPECT_EQ(kept->next, nullptr);
    EXPECT_NE(movie_->GetStickyVariables(strings.CreateFromCString("root.other")), nullptr);

    // The object appears again: the permanent value is written a second time.
    ASSERT_TRUE(movie_->SetVariable("root.later.b", Value::Int(7), RIr::MovieRoot::kSetVarNormal));
    root_->ApplyPendingVariables(
        AS3ValueObjectInterface::GetDisplayObject(reinterpret_cast<AS3Object*>(uintptr_t(attached.GetPayload()))));
    EXPECT_EQ(number("root.later.b"), 2.0);

    // An empty sprite at index -1 (the end) takes the variables of its path as well.
    EXPECT_FALSE(movie_->SetVariable("root.fresh.n", Value::Int(5), RIr::MovieRoot::kSetVarSticky));
    Value fresh;
    ASSERT_TRUE(values_->CreateEmptySprite(rootClip_.GetPayload(), &fresh, "fresh", -1));
    // The path had a single sticky variable, so once it is applied no record is left and the
    // lookup gives null.
    EXPECT_EQ(movie_->GetStickyVariables(strings.CreateFromCString("root.fresh")), nullptr);
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
}

namespace {
// Keeps each event as three numbers in the order type, mouse index, cursor, so a test can compare
// a whole event at once.
class CursorEvents : public RIr::UserEventHandler {
public:
    void HandleEvent(RIr::MovieImpl*, const RIr::MovieUserEvent& e) override {
        events.push_back({e.type, e.mouseIndex, e.cursor});
    }
    std::vector<std::vector<uint32_t>> events;
};
} // namespace

TEST_F(HostDisplay, CursorChangesReachTheHost) {
    // The test keeps its own reference to the handler so that it can read the events after they
    // arrive.
    Ptr<CursorEvents> handler = MakePtr<CursorEvents>();
    movie_->SetState(RIr::kStateUserEventHandler, handler.Get());
    // Mouse 1 changes to cursor 2, and both numbers must reach the host in that order. By the
    // table below, cursor 2 is "ibeam".
    root_->OnMouseCursorChange(1, 2);
    ASSERT_EQ(handler->events.size(), 1u);
    EXPECT_EQ(handler->events[0], (std::vector<uint32_t>{23, 1, 2}));
    const char* names[] = {"arrow", "hand", "ibeam", "button", "auto"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(MovieRoot::GetCursorName(i), names[i]);
}

namespace {
// The native function below is a plain function pointer with no state of its own, so it records
// its runs here. The list outlives a test, so each user must clear it first.
std::vector<std::string> gFrameScriptRuns;
void RecordFrameScript(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    gFrameScriptRuns.push_back("ran");
    result.SetUndefined();
}
// The script value refers to this descriptor by address, so it lives at namespace scope and is
// still there when the movie ends in TearDown.
const NativeMethodDesc kRecordFrameScript = {RecordFrameScript, nullptr, "record", nullptr, 0, nullptr};
} // namespace

TEST_F(HostDisplay, AMovedTimelineRunsItsFrameScriptBeforeTheCallReturns) {
    gFrameScriptRuns.clear();
    AS3Value script;
    script.SetThunk(&kRecordFrameScript);
    auto* sprite = dynamic_cast<AS3Sprite*>(ClipSprite());
    ASSERT_NE(sprite, nullptr);
    // Frame scripts are indexed from 0, so 2 is the frame that GotoFrame reaches below as 3.
    sprite->GetGlue()->SetFrameScript(2, script);
    ASSERT_TRUE(values_->GotoFrame(clip_.GetPayload(), 3, true));
    EXPECT_EQ(ClipSprite()->GetCurrentFrame(), 2u);
    // The movie has not been advanced since the move, so the single run must have happened inside
    // GotoFrame.
    EXPECT_EQ(gFrameScriptRuns.size(), 1u);
}
