// TextFieldEx image substitution in a playing movie: each check an element goes through with its
// warning, the descriptor an element makes (numbers worked by hand), updating and removing by id,
// clearing, and the image creator's part for images that are not yet ready to draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/vm/machine/VM.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeImage.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "text/engine/HtmlImageDesc.h"
#include "text/layout/DocView.h"
#include "text/layout/DocumentListener.h"
#include "text/layout/ImageSubstitutor.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// An image that still has to be made into a render image (type 0).
class PendingImage : public Render::Image {
public:
    PendingImage(uint32_t w, uint32_t h) : width_(w), height_(h) {}
    void AddRef() override { ++count_; }
    // The count starts at 1 for whoever wrote new, and the last Release deletes the object. The
    // private destructor keeps tests from deleting it directly or putting it on the stack, so that
    // first reference has to be given back through Release, as NewBitmap does.
    void Release() override {
        if (--count_ == 0)
            delete this;
    }
    // This type is what sends the image through the image creator. The rectangle is the only other
    // thing a test gives it, and the descriptor's size comes from there.
    int32_t GetImageType() const override { return kImageTypeSource; }
    Render::ImageRect GetRect() const override { return {0, 0, width_, height_}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4(); }

private:
    ~PendingImage() override = default;
    uint32_t width_, height_;
    int32_t count_ = 1;
};

// Compared with the type of recorded messages. Refused elements and bad parameters are logged with
// this one, a missing image creator with the next one, so a test can tell which side spoke.
constexpr uint32_t kScriptWarning = 0x24000;
constexpr uint32_t kPlayerWarning = 0x21000;

// Plays an empty one-frame movie for the sake of its virtual machine, calls the static members of
// the script class by name through Call, and then reads the result from the player field behind
// the script object and from the recorded log.
class TextFieldExTest : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        // Kept so that TearDown can put it back; the global log outlives each test.
        savedGlobalLog_ = GetGlobalLog();
        SetGlobalLog(log_.Get());

        MovieWriter tags;
        tags.FileAttributes(kFileAttributeAS3);
        tags.ShowFrame().End();
        MovieHeaderOptions options;
        // The SWF header holds the frame rate as an 8.8 fixed-point number, so 30 << 8 = 7680
        // means 30.0 frames per second.
        options.frameRate = 30 << 8;
        options.frameCount = 1;
        const std::vector<uint8_t> bytes = BuildMovieFile(options, tags);
        const std::string path = dir_ + "/movie.swf";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing flushes the buffered bytes, so it has to come before the loader opens the same
        // path.
        fclose(f);
        def_ = loader_->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
        ASSERT_TRUE(movie_);
        auto* root = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root, nullptr);
        vm_ = root->GetVM();
        ASSERT_NE(vm_, nullptr);
        // One frame's worth of time, 1/30 second for this movie.
        movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
        // A failed assertion up to here leaves class_ undefined. The test body is then skipped but
        // TearDown still runs, so it has to cope with members that were never set.
        Class* cls = FindSystemClassObject(*vm_, "rediduduv.rir.TextFieldEx");
        ASSERT_NE(cls, nullptr);
        class_.SetObject(cls);
        // Drops whatever was logged while loading and starting the movie, so that the first Take
        // in a test returns only that test's messages.
        Take();
    }
    void TearDown() override {
        // The value refers to a class object of the movie's machine, so it is let go before the
        // movie.
        class_.SetUndefined();
        movie_.Clear();
        // Put back only after the movie is cleared, so anything logged while it goes away still
        // reaches the recording log.
        SetGlobalLog(savedGlobalLog_);
        WrittenProgramMovieTest::TearDown();
    }

    static AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
    AS3Value S(const char* text) { return AS3Value(vm_->GetStringManager().CreateFromCString(text)); }
    Multiname Name(const char* name) { return Multiname::FromValue(vm_->GetPublicNamespace(), S(name)); }

    // TextFieldEx.name(args...); the error number raised, 0 when none.
    int32_t Call(const char* name, std::vector<AS3Value> args, AS3Value* out = nullptr) {
        // Works as a script call would: the name is bound on the class object, read as a function
        // value and called with the class as this. A name that is not found fails the test without
        // stopping it, and the call is skipped.
        PropRef ref;
        vm_->FindPropertyBinding(class_, Name(name), AS3Object::kModeCall, ref);
        AS3Value fn, result;
        EXPECT_TRUE(ref.IsFound()) << name;
        if (ref.IsFound() && ref.GetValue(*vm_, fn, true))
            vm_->CallFunction(fn, class_, result, uint32_t(args.size()), args.data());
        // Written even when the call raised an error, so callers that need the value check the
        // returned number too.
        if (out)
            *out = result;
        // The number is read before the exception is cleared. Leaving the exception pending would
        // let one failed call show up in the next one's result.
        const int32_t error = vm_->IsExceptionPending() ? vm_->GetPendingErrorNumber() : 0;
        vm_->ClearException();
        return error;
    }
    AS3Value New(const char* qualifiedName, std::vector<AS3Value> args = {}) {
        AS3Value out;
        Class* cls = FindSystemClassObject(*vm_, qualifiedName);
        EXPECT_NE(cls, nullptr) << qualifiedName;
        // A missing class or failed construction is reported but does not stop the test; the
        // caller then gets a default value.
        if (cls) {
            EXPECT_TRUE(cls->Construct(out, uint32_t(args.size()), args.data())) << qualifiedName;
        }
        return out;
    }
    // A script TextField named "field" and its player field.
    AS3Value NewField(AS3TextField** field) {
        AS3Value value = New("flash.text.TextField");
        // Goes from the script object to its display object and from there to the text field. A
        // wrong kind of object ends as a null pointer rather than a bad cast.
        auto* object = DisplayObjectInstance::FromObject(value.AsObject());
        *field = object ? AS3TextField::FromDisplayObject(object->GetDisplayObject()) : nullptr;
        // Fatal gtest assertions only work in functions returning void, so this one cannot stop
        // the test. That is why each test asserts the field again before using it.
        EXPECT_NE(*field, nullptr);
        // The warnings start with this name, so Failure and the messages spelled out in the tests
        // depend on it being "field".
        if (*field)
            (*field)->SetName(vm_->GetStringManager().CreateFromCString("field"));
        return value;
    }
    // A BitmapData drawing image (the resource takes its own reference).
    AS3Value NewBitmap(Render::Image* image) {
        // The 1 by 1 size is only a placeholder. The substitution code measures the image bound
        // below: with a 16 by 20 image the descriptor is worked out from 16 by 20.
        AS3Value value = New("flash.display.BitmapData", {AS3Value(int32_t(1)), AS3Value(int32_t(1))});
        BitmapDataInstance* bitmap = BitmapDataInstance::FromValue(value);
        EXPECT_NE(bitmap, nullptr);
        Ptr<RIr::ImageResource> resource =
            AdoptRef(new RIr::ImageResource(image, RIr::ImageResource::kUsageBitmap));
        if (bitmap)
            bitmap->BindToResource(resource.Get(), nullptr);
        // Gives back the reference the image was created with, so callers can pass a new image
        // inline and must not use their own pointer afterwards. From here the bound resource keeps
        // it alive.
        image->Release();
        return value;
    }
    AS3Value NewObject(std::initializer_list<std::pair<const char*, AS3Value>> members) {
        AS3Value value = New("Object");
        for (const auto& m : members)
            EXPECT_TRUE(static_cast<AS3Object*>(value.AsObject())->SetProperty(Name(m.first), m.second));
        return value;
    }
    AS3Value NewArray(std::vector<AS3Value> values) {
        AS3Value out;
        EXPECT_NE(NewArrayFromValues(*vm_, uint32_t(values.size()), values.data(), out), nullptr);
        return out;
    }
    // The messages logged since the last call.
    std::vector<RecordingLog::Message> Take() {
        // The log is never emptied; seen_ marks how far it has been handed out. After a first call
        // that returned 7 messages, the next copies from index 7 on, and a call with nothing new
        // returns an empty list.
        std::vector<RecordingLog::Message> all = log_->GetMessages();
        std::vector<RecordingLog::Message> fresh(all.begin() + long(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    // The index is the element's position in the array, counting elements that were skipped. A
    // lone object passed without an array is reported as #0.
    static std::string Failure(int index, const char* reason) {
        return "field.setImageSubstitutions() failed for #" + std::to_string(index) + " element - " + reason;
    }
    // The creator is set on the loader after the movie was made. This works because it is looked
    // up when a substitution is set or updated, so a test can add or remove it between two calls.
    void InstallImageCreator(FakeImageCreator* creator) {
        loader_->SetState(RIr::kStateImageCreator, creator);
    }
    // Compares exactly length UTF-16 units of the stored text. The result points into the field's
    // table, so it is used before another call changes that table.
    static const ImageSubstitutor::Entry* EntryOf(AS3TextField* field, const std::u16string& text) {
        const ImageSubstitutor* table = field->GetImageSubstitutionTable();
        for (size_t i = 0; table && i < table->GetCount(); ++i) {
            const ImageSubstitutor::Entry& e = table->GetEntry(i);
            if (std::u16string(e.text, e.length) == text)
                return &e;
        }
        return nullptr;
    }
    // A field that has no table yet counts as zero, the same as an emptied one.
    static size_t TableSize(AS3TextField* field) {
        const ImageSubstitutor* table = field->GetImageSubstitutionTable();
        return table ? table->GetCount() : 0;
    }

    Log* savedGlobalLog_ = nullptr;
    VM* vm_ = nullptr;
    AS3Value class_;
    size_t seen_ = 0;
};

TEST_F(TextFieldExTest, EachElementCheckInOrderWithItsWarning) {
    AS3TextField* field = nullptr;
    AS3Value tf = NewField(&field);
    ASSERT_NE(field, nullptr);
    // Still a BitmapData after Dispose, so it passes the type check and fails only at the next
    // one, where the image resource is fetched.
    AS3Value disposed = New("flash.display.BitmapData", {AS3Value(int32_t(4)), AS3Value(int32_t(4))});
    BitmapDataInstance::FromValue(disposed)->Dispose();
    AS3Value good = NewBitmap(new FakeImage(16, 20));

    // Each element fails the check after the ones it passes; null and a number are skipped silently.
    AS3Value elements = NewArray({
        NewObject({}),
        // 16 units with no image: the length is checked first.
        NewObject({{"subString", S("abcdefghijklmnop")}}),
        NewObject({{"subString", S("a")}}),
        NewObject({{"subString", S("a")}, {"image", S("not a bitmap")}}),
        NewObject({{"subString", S("a")}, {"image", disposed}}),
        NewObject({{"subString", S("a")}, {"image", NewBitmap(new FakeImage(0, 5))}}),
        Null(),
        AS3Value(int32_t(7)),
        // 13 letters and one character above U+FFFF: 15 units, taken.
        NewObject({{"subString", S("abcdefghijklm\xF0\x9F\x98\x80")}, {"image", good}}),
        // 14 letters and that character: 16 units.
        NewObject({{"subString", S("abcdefghijklmn\xF0\x9F\x98\x80")}, {"image", good}}),
    });
    // Refused elements only log: no error is raised and the walk goes on, which is how element 9
    // is still reached after the earlier failures.
    EXPECT_EQ(Call("setImageSubstitutions", {tf, elements}), 0);

    const std::vector<RecordingLog::Message> messages = Take();
    const std::vector<std::string> expected = {
        Failure(0, "subString should be specified"),
        Failure(1, "length of subString should not exceed 15 characters"),
        Failure(2, "'image' is not specified or not a BitmapData"),
        Failure(3, "'image' is not specified or not a BitmapData"),
        Failure(4, "failed to get ImageResource"),
        Failure(5, "image has one zero dimension"),
        Failure(9, "length of subString should not exceed 15 characters"),
    };
    // Ten elements give seven warnings: 6 and 7 are skipped without a word and 8 is accepted. The
    // numbering does not close up over them, so the last warning says #9.
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i].text, expected[i]);
        EXPECT_EQ(messages[i].type, kScriptWarning);
    }
    ASSERT_EQ(TableSize(field), 1u);
    // The character above U+FFFF is stored as a surrogate pair, so 13 + 2 = 15 units just fits the
    // limit. With 14 letters it would be 16.
    EXPECT_NE(EntryOf(field, u"abcdefghijklm\U0001F600"), nullptr);

    // A value that is neither null, an object nor an array.
    for (AS3Value bad : {AS3Value(int32_t(5)), AS3Value(true), S("text")}) {
        EXPECT_EQ(Call("setImageSubstitutions", {tf, bad}), 0);
        const std::vector<RecordingLog::Message> m = Take();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text,
                  "field.setImageSubstitutions() failed: parameter should be either 'null', object or array");
        EXPECT_EQ(m[0].type, kScriptWarning);
    }
    // A bad parameter is turned down as a whole; the entry stored earlier is still there.
    EXPECT_EQ(TableSize(field), 1u);
}

TEST_F(TextFieldExTest, ASparseArrayIsWalkedByItsStoredElements) {
    AS3TextField* field = nullptr;
    AS3Value tf = NewField(&field);
    ASSERT_NE(field, nullptr);
    AS3Value elements = NewArray({NewObject({})});
    // Leaves two stored elements with a gap of almost two billion indices between them. Visiting
    // every index would make the test run practically forever; only walking the stored elements
    // finishes in two steps.
    ASSERT_TRUE(ArrayInstance::FromValue(elements)->GetStore().Set(2000000000u, NewObject({})));
    EXPECT_EQ(Call("setImageSubstitutions", {tf, elements}), 0);
    const std::vector<RecordingLog::Message> m = Take();
    // Both elements are empty objects, so each visited one leaves exactly one warning, and its
    // number shows which index it was. The holes between them must not warn.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, Failure(0, "subString should be specified"));
    EXPECT_EQ(m[1].text,
              "field.setImageSubstitutions() failed for #2000000000 element - subString should be specified");
}

TEST_F(TextFieldExTest, TheDescriptorMapsImagePixelsToTwipsWithTheBaselineAtTheOrigin) {
    AS3TextField* field = nullptr;
    AS3Value tf = NewField(&field);
    ASSERT_NE(field, nullptr);
    // One bitmap serves both cases, so the differences in the descriptors come from the members
    // alone.
    AS3Value bitmap = NewBitmap(new FakeImage(16, 20));

    // Width 32 on 16 pixels: 640 twips, x scaled by 40. No height: 20 px, 400 twips, y by 20. No
    // baseline: (0, 19) pixels, so y moves by -19 x 20 = -380 twips.
    // With every member: width 16 px (320 twips, 20 per pixel), height 10 px (200 twips, 10 per
    // pixel), baseline (2, 5) px, so x moves by -2 x 20 = -40 and y by -5 x 10 = -50 twips.
    const struct {
        const char* text;
        std::u16string wide;
        AS3Value element;
        // Width and height are in twips, 20 to a pixel, while the offsets stay in image pixels.
        // The matrix moves by the offset times the scale with the sign turned round.
        float width, height, offsetX, offsetY;
        float m[2][4];
    } cases[] = {
        {"defaults",
         u"ab",
         NewObject({{"subString", S("ab")}, {"image", bitmap}, {"width", AS3Value(32.0)}}),
         640.0f,
         400.0f,
         0.0f,
         19.0f,
         {{40.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 20.0f, 0.0f, -380.0f}}},
        {"every member",
         u"cd",
         NewObject({{"subString", S("cd")},
                    {"image", bitmap},
                    {"height", AS3Value(int32_t(10))},
                    {"baseLineX", AS3Value(2.0)},
                    {"baseLineY", AS3Value(int32_t(5))}}),
         320.0f,
         200.0f,
         2.0f,
         5.0f,
         {{20.0f, 0.0f, 0.0f, -40.0f}, {0.0f, 10.0f, 0.0f, -50.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The element is passed on its own here, not in an array; a single object is taken as one
        // element.
        EXPECT_EQ(Call("setImageSubstitutions", {tf, c.element}), 0);
        EXPECT_TRUE(Take().empty());
        const ImageSubstitutor::Entry* entry = EntryOf(field, c.wide);
        ASSERT_NE(entry, nullptr);
        const ImageDesc* d = entry->image.Get();
        // A FakeImage can be drawn as it is, so the descriptor holds the bitmap's own image and no
        // image creator is needed.
        EXPECT_EQ(d->image.Get(), BitmapDataInstance::FromValue(bitmap)->GetImageResource()->GetImage());
        EXPECT_FLOAT_EQ(d->width, c.width);
        EXPECT_FLOAT_EQ(d->height, c.height);
        EXPECT_FLOAT_EQ(d->offsetX, c.offsetX);
        EXPECT_FLOAT_EQ(d->offsetY, c.offsetY);
        // The matrix can be checked by mapping points. In the first case pixel row 19 lands on 19
        // x 20 - 380 = 0, the baseline, and the bottom edge at row 20 lands 20 twips below it. In
        // the second, pixel (2, 5) lands on (40 - 40, 50 - 50), the origin.
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(d->matrix[r][col], c.m[r][col], 1e-3f) << r << "," << col;
    }
    // The view formats everything again for the new table.
    EXPECT_TRUE(field->GetDocView()->GetStateFlags() & DocView::kReformatAll);
    // The second call added to the table instead of replacing it.
    EXPECT_EQ(TableSize(field), 2u);
}

TEST_F(TextFieldExTest, IdsUpdateAndRemoveAndNullClearsEverything) {
    AS3TextField* field = nullptr;
    AS3Value tf = NewField(&field);
    ASSERT_NE(field, nullptr);
    AS3Value first = NewBitmap(new FakeImage(16, 20));
    AS3Value second = NewBitmap(new FakeImage(8, 8));
    // The third element has no id, so updateImageSubstitution cannot reach it; it stays until the
    // whole table is cleared.
    EXPECT_EQ(Call("setImageSubstitutions",
                   {tf, NewArray({NewObject({{"subString", S(":)")}, {"image", first}, {"id", S("smile")}}),
                                  NewObject({{"subString", S(":(")}, {"image", first}, {"id", S("frown")}}),
                                  NewObject({{"subString", S(";)")}, {"image", first}})})}),
              0);
    ASSERT_EQ(TableSize(field), 3u);
    ImageDesc* smile = field->FindImageSubstitution("smile");
    ASSERT_NE(smile, nullptr);
    // The id and the table entry lead to the same descriptor object. That is what lets an update
    // by id change what the entry draws.
    EXPECT_EQ(EntryOf(field, u":)")->image.Get(), smile);
    // Ids match exactly.
    EXPECT_EQ(field->FindImageSubstitution("Smile"), nullptr);
    // An id that is not found is no error and logs nothing, even with null, which would remove a
    // known one.
    EXPECT_EQ(Call("updateImageSubstitution", {tf, S("Smile"), Null()}), 0);
    EXPECT_EQ(TableSize(field), 3u);

    // A new image: the size, baseline and matrix stay.
    const float width = smile->width, offsetY = smile->offsetY, scaleX = smile->matrix[0][0];
    // The kept values come from the 16 by 20 image: 320 twips wide and a baseline of 19. Working
    // them out again from the 8 by 8 image would give 160 and 7, so the comparisons below would
    // notice.
    EXPECT_EQ(Call("updateImageSubstitution", {tf, S("smile"), second}), 0);
    // Read through the pointer fetched before the call: the update changes the descriptor in place
    // and does not make a new one.
    EXPECT_EQ(smile->image.Get(), BitmapDataInstance::FromValue(second)->GetImageResource()->GetImage());
    EXPECT_EQ(smile->width, width);
    EXPECT_EQ(smile->offsetY, offsetY);
    EXPECT_EQ(smile->matrix[0][0], scaleX);
    EXPECT_EQ(TableSize(field), 3u);

    // Null removes the entry and the id.
    EXPECT_EQ(Call("updateImageSubstitution", {tf, S("frown"), Null()}), 0);
    EXPECT_EQ(TableSize(field), 2u);
    EXPECT_EQ(EntryOf(field, u":("), nullptr);
    EXPECT_EQ(field->FindImageSubstitution("frown"), nullptr);

    // Null clears the table and the ids; an old id then finds nothing.
    EXPECT_EQ(Call("setImageSubstitutions", {tf, Null()}), 0);
    EXPECT_EQ(TableSize(field), 0u);
    EXPECT_FALSE(field->HasImageSubstitutionIds());
    // An update never adds an entry, so an id that was cleared away leaves the table empty.
    EXPECT_EQ(Call("updateImageSubstitution", {tf, S("smile"), second}), 0);
    EXPECT_EQ(TableSize(field), 0u);
    EXPECT_TRUE(Take().empty());

    // A second argument that is not a BitmapData is a coercion error, as the declared type says.
    EXPECT_EQ(Call("updateImageSubstitution", {tf, S("smile"), S("image")}), 1034);
}

TEST_F(TextFieldExTest, AnImageNotReadyToDrawGoesThroughTheImageCreator) {
    AS3TextField* field = nullptr;
    AS3Value tf = NewField(&field);
    ASSERT_NE(field, nullptr);
    AS3Value pending = NewBitmap(new PendingImage(10, 4));
    // The same text and bitmap each time; only the id differs, which shows which of the calls
    // stored its element.
    auto element = [&](const char* id) {
        return NewObject({{"subString", S("x")}, {"image", pending}, {"id", S(id)}});
    };

    // No creator: its warning, then the element's.
    EXPECT_EQ(Call("setImageSubstitutions", {tf, element("a")}), 0);
    std::vector<RecordingLog::Message> m = Take();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "ImageCreator is null in ProceedImageSubstitution");
    EXPECT_EQ(m[0].type, kPlayerWarning);
    EXPECT_EQ(m[1].text, Failure(0, "'image' is not specified or not a BitmapData"));
    EXPECT_EQ(m[1].type, kScriptWarning);
    EXPECT_EQ(TableSize(field), 0u);

    // With one: the made image (of the pending one's size) is drawn.
    Ptr<FakeImageCreator> creator = MakePtr<FakeImageCreator>();
    InstallImageCreator(creator.Get());
    EXPECT_EQ(Call("setImageSubstitutions", {tf, element("b")}), 0);
    EXPECT_TRUE(Take().empty());
    // One element leads to one creation.
    EXPECT_EQ(creator->creates, 1);
    ImageDesc* made = field->FindImageSubstitution("b");
    ASSERT_NE(made, nullptr);
    // The cast holds because this image was made by the fake creator. Its source then shows which
    // image it was made from.
    auto* image = static_cast<FakeImage*>(made->image.Get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->source, BitmapDataInstance::FromValue(pending)->GetImageResource()->GetImage());
    // No width was given, so 10 pixels x 20 = 200 twips, and the default baseline is the height
    // less one, 4 - 1 = 3.
    EXPECT_FLOAT_EQ(made->width, 200.0f);
    EXPECT_FLOAT_EQ(made->offsetY, 3.0f);

    // Updating without a creator leaves the descriptor without an image.
    loader_->SetState(RIr::kStateImageCreator, nullptr);
    // Unlike passing null, this keeps the entry and its id and only empties the descriptor's
    // image, so code that draws a descriptor has to expect a null image. The made pointer stays
    // usable because the entry is not removed.
    EXPECT_EQ(Call("updateImageSubstitution", {tf, S("b"), pending}), 0);
    m = Take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "ImageCreator is null in UpdateImageSubstitution");
    EXPECT_EQ(m[0].type, kPlayerWarning);
    EXPECT_EQ(made->image.Get(), nullptr);
    EXPECT_EQ(TableSize(field), 1u);
}

TEST_F(TextFieldExTest, BidirectionalTextNeedsTheLayoutsReordering) {
    AS3TextField* field = nullptr;
    AS3Value tf = NewField(&field);
    ASSERT_NE(field, nullptr);
    DocumentListener* listener = field->GetDocView()->GetListener();
    ASSERT_NE(listener, nullptr);
    // Saved because the test switches one flag off and on; the last line puts the original set
    // back.
    const uint32_t flags = listener->GetFlags();
    AS3Value on;
    EXPECT_EQ(Call("setBidirectionalTextEnabled", {tf, AS3Value(true)}), 0);
    EXPECT_TRUE(field->GetDocView()->GetRenderOptions() & DocView::kBidirectional);
    // The view's option is still set here. The getter nevertheless answers false, because it also
    // needs the listener to process paragraphs.
    listener->SetFlags(flags & ~DocumentListener::kProcessParagraph);
    EXPECT_EQ(Call("getBidirectionalTextEnabled", {tf}, &on), 0);
    EXPECT_FALSE(on.ToBoolean());
    listener->SetFlags(flags | DocumentListener::kProcessParagraph);
    EXPECT_EQ(Call("getBidirectionalTextEnabled", {tf}, &on), 0);
    EXPECT_TRUE(on.ToBoolean());
    // The other half of the condition: the listener flag is still on, but with the view's option
    // off the getter answers false again.
    EXPECT_EQ(Call("setBidirectionalTextEnabled", {tf, AS3Value(false)}), 0);
    EXPECT_EQ(Call("getBidirectionalTextEnabled", {tf}, &on), 0);
    EXPECT_FALSE(on.ToBoolean());
    listener->SetFlags(flags);
}

TEST_F(TextFieldExTest, ANullFieldFailsEveryMemberBeforeTheSwitch) {
    const char* const members[] = {"appendHtml",
                                   "setVerticalAlign",
                                   "getVerticalAlign",
                                   "setVerticalAutoSize",
                                   "getVerticalAutoSize",
                                   "setTextAutoSize",
                                   "getTextAutoSize",
                                   "setIMEEnabled",
                                   "setImageSubstitutions",
                                   "updateImageSubstitution",
                                   "setNoTranslate",
                                   "getNoTranslate",
                                   "setBidirectionalTextEnabled",
                                   "getBidirectionalTextEnabled",
                                   "setSelectionTextColor",
                                   "getSelectionTextColor",
                                   "setSelectionBkgColor",
                                   "getSelectionBkgColor",
                                   "setInactiveSelectionTextColor",
                                   "getInactiveSelectionTextColor",
                                   "setInactiveSelectionBkgColor",
                                   "getInactiveSelectionBkgColor",
                                   "setForceVector",
                                   "getForceVector"};
    for (const char* member : members) {
        // rfind with position 0 can match only at the start, so this tests for the prefix "set":
        // setNoTranslate gets two arguments, getNoTranslate one.
        const bool two = std::string(member).rfind("set", 0) == 0 || std::string(member) == "appendHtml";
        std::vector<AS3Value> args = {Null()};
        if (two)
            args.push_back(Null());
        // Takes three arguments. Each member is given the number it expects, so that the null
        // field is what fails and not the argument count.
        if (std::string(member) == "updateImageSubstitution")
            args = {Null(), S("id"), Null()};
        // Error 1507 is ActionScript's complaint about an argument that must not be null. The
        // other arguments are mostly null as well, and the result is the same for every member.
        EXPECT_EQ(Call(member, args), 1507) << member;
    }
    // The failure is reported only as a raised error; no warning is logged beside it.
    EXPECT_TRUE(Take().empty());
}

} // namespace
