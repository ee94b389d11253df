// A text field's composition styles (own, inherited from a prototype of the script object's
// type and copied on the first own change; names and underline styles compared exactly; "none"
// and non-finite colours; colours answered as their RGB bits) and its image substitutions (the
// descriptor of an element worked by hand, every warning of a refused element, duplicates, the
// missing image creator, updating and removing by id).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/classes/text/TextFieldMovie.h"
#include "as2/classes/text/TextFieldObject.h"
#include "as2/object/ArrayObject.h"
#include "as2/root/AvmTextField.h"
#include "kernel/log/Log.h"
#include "rir/load/image/ImageResource.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeImage.h"
#include "text/engine/HtmlImageDesc.h"
#include "text/layout/ImageSubstitutor.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using Rediduduv::Test::FakeImage;
using Rediduduv::Test::FakeImageCreator;
using Rediduduv::Test::RecordingLog;

// An image still to be made drawable (type 0).
class SourceImage : public Render::Image {
public:
    // The count starts at 1, owned by whoever calls new; Bitmap() below gives that count up once
    // the resource holds its own.
    SourceImage(uint32_t w, uint32_t h) : width_(w), height_(h) {}
    void AddRef() override { ++count_; }
    void Release() override {
        if (--count_ == 0)
            delete this;
    }
    // This type is what makes setImageSubstitutions ask for an image creator; a FakeImage is taken
    // without one.
    int32_t GetImageType() const override { return kImageTypeSource; }
    // The rectangle starts at 0,0, so x2 equals the width; the creator test relies on that to
    // recognise a 10-pixel image.
    Render::ImageRect GetRect() const override { return {0, 0, width_, height_}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4(); }

private:
    // Private, so an instance can live only on the heap and end only through Release.
    ~SourceImage() override = default;
    uint32_t width_, height_;
    int32_t count_ = 1;
};

// Fixture for the style tests: script calls go in by method name through calls, and the results
// are compared with the native style set that StylesOf reaches behind a field.
class AS2TextFieldStyles : public TextFieldMovieTest {
protected:
    // The base SetUp has to run first, since m.root is read right after it.
    void SetUp() override {
        TextFieldMovieTest::SetUp();
        global = m.root->GetGlobalContext();
    }
    // Builds a plain script Object member by member. The substitution tests use it for their
    // elements too, so nothing here is specific to styles.
    Value Style(std::vector<std::pair<const char*, Value>> members) {
        Value v = calls.New(*env, "Object");
        for (auto& mbr : members)
            v.GetObject()->SetMember(env.get(), calls.Name(mbr.first), mbr.second, 0);
        return v;
    }
    // Takes any script object, not a display object, so the same call can be aimed at a field, at
    // its style object or at a prototype.
    Value SetStyle(Object* target, const char* name, const Value& style) {
        return calls.Call(*env, target, "setIMECompositionStringStyle", {Str(name), style});
    }
    Value GetStyle(Object* target, const char* name) {
        return calls.Call(*env, target, "getIMECompositionStringStyle", {Str(name)});
    }
    // Goes from the display object through its glue to the style object. Glue of another kind
    // gives null, so callers assert before use. No count is taken here: a test that needs the
    // object after its field is gone must add one itself.
    TextFieldObject* StylesOf(Rediduduv::TextField* field) {
        auto* glue = dynamic_cast<AvmTextField*>(DisplayGlue::FromDisplayObject(field));
        return glue ? glue->GetTextFieldObject() : nullptr;
    }
    GlobalContext* global = nullptr;
};

TEST_F(AS2TextFieldStyles, NamesAndIndices) {
    const char* names[] = {"compositionSegment",
                           "clauseSegment",
                           "convertedSegment",
                           "phraseLengthAdj",
                           "lowConfSegment",
                           "ClauseSegment",
                           "",
                           nullptr};
    // The five names map to their position, 0 to 4. Everything else gives 5, the "no such segment"
    // answer: the wrong case at i = 5, the empty string at 6 and the null pointer at 7. The same
    // positions are the bit numbers in the mask checked below.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(CompositionStyleIndex(names[i]), i < 5 ? i : 5) << i;
}

// Follows one segment along the chain field, own style object, proto, TextField prototype: first
// read by inheritance, then separated by the first write on the field.
TEST_F(AS2TextFieldStyles, PrototypeDefaultsThenOwnCopy) {
    Object* field = m.ScriptObject(input);
    // A prototype of the style object's type, between the field's style object and TextField's.
    auto* proto = new (global->GetHeap()) TextFieldObject(global->GetCollector(), nullptr);
    // With TextField's prototype behind it, proto has the style methods as well, so SetStyle and
    // GetStyle can be called on it directly.
    proto->SetPrototype(env->GetStringContext(), global->GetPrototype(BuiltinNames::kTextField));
    TextFieldObject* own = StylesOf(input);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(StylesOf(input), own); // made once
    EXPECT_EQ(own->GetBoundDisplayObject(), input);
    // Placing proto here, before any style is set, makes it the next stop when own holds no set.
    own->SetPrototype(env->GetStringContext(), proto);

    // Before any style: undefined.
    EXPECT_TRUE(GetStyle(field, "clauseSegment").IsUndefined());
    SetStyle(proto, "clauseSegment",
             Style({{"textColor", Value(double(0xFF0000))}, {"underlineStyle", Str("thick")}}));
    Value seen = GetStyle(field, "clauseSegment");
    ASSERT_EQ(seen.GetKind(), Value::kObject);
    EXPECT_EQ(Num(Member(seen, "textColor")), double(0xFF0000));
    EXPECT_EQ(Text(Member(seen, "underlineStyle")), "thick");
    // Reading an inherited style must not create an own set; otherwise the copy would be taken at
    // the first read and not at the first write.
    EXPECT_EQ(own->GetCompositionStyles(), nullptr);

    // The field's first own change copies the prototype's set; the prototype's later change
    // stays there.
    SetStyle(field, "convertedSegment", Style({{"backgroundColor", Value(double(0x00FF00))}}));
    ASSERT_NE(own->GetCompositionStyles(), nullptr);
    // Bit 1 (0x02) is clauseSegment, copied from proto, and bit 2 (0x04) is convertedSegment, just
    // written. Without the copy the mask would be 0x04 alone.
    EXPECT_EQ(own->GetCompositionStyles()->mask, 0x06);
    // Blue goes to proto after the copy was taken, so the field must still answer red; a shared
    // set would show blue in both.
    SetStyle(proto, "clauseSegment", Style({{"textColor", Value(double(0x0000FF))}}));
    EXPECT_EQ(Num(Member(GetStyle(field, "clauseSegment"), "textColor")), double(0xFF0000));
    EXPECT_EQ(Num(Member(GetStyle(proto, "clauseSegment"), "textColor")), double(0x0000FF));
    Value converted = GetStyle(field, "convertedSegment");
    EXPECT_EQ(Num(Member(converted, "backgroundColor")), double(0x00FF00));
    // Only the parts that were set become members, so a script can tell an unset colour from
    // black.
    EXPECT_FALSE(HasMember(converted, "textColor"));
    EXPECT_FALSE(HasMember(converted, "underlineStyle"));

    // A name in another case is no segment.
    SetStyle(field, "ClauseSegment", Style({{"textColor", Value(1.0)}}));
    // The index for this name is 5, outside the set, so the write is dropped and the read finds
    // nothing.
    EXPECT_TRUE(GetStyle(field, "ClauseSegment").IsUndefined());
    EXPECT_EQ(own->GetCompositionStyles()->mask, 0x06);
    // Gives back the count that came with new, after the last call that uses proto.
    ReleaseObject(proto);
}

// Works on one segment in several steps, each building on the flags and colours the previous step
// left, so the order of the calls matters.
TEST_F(AS2TextFieldStyles, ColoursAndUnderlines) {
    Object* field = m.ScriptObject(dynamic);
    TextFieldObject* own = StylesOf(dynamic);
    ASSERT_NE(own, nullptr);
    SetStyle(field, "compositionSegment",
             Style({{"textColor", Value(double(0xFF0000))},
                    {"underlineColor", Value(double(0x123456))},
                    {"underlineStyle", Str("dotted")}}));
    // A reference into the field's own set, not a copy: the checks after later SetStyle calls see
    // the new state through it. It is not read again once SetCompositionStyles replaces the set
    // further down.
    const CompositionStringStyle& stored = own->GetCompositionStyles()->styles[0];
    // Scripts give 24 bits and the stored colour gets an opaque alpha byte: 0xFF0000 becomes
    // 0xFFFF0000.
    EXPECT_EQ(stored.textColor, 0xFFFF0000u);
    EXPECT_EQ(stored.underlineColor, 0xFF123456u);
    // The underline style is a number in the same word as the presence bits, 3 for "dotted".
    // Comparing the whole word also proves that no background colour bit was set.
    EXPECT_EQ(stored.flags,
              CompositionStringStyle::kTextColorSet | CompositionStringStyle::kUnderlineColorSet | 3);

    // "none" clears the bit and keeps the colour; a word or NaN changes nothing; "Dotted" is no
    // style name.
    SetStyle(field, "compositionSegment",
             Style({{"textColor", Str("none")},
                    {"underlineColor", Str("blue")},
                    {"underlineStyle", Str("Dotted")}}));
    EXPECT_EQ(stored.textColor, 0xFFFF0000u);
    EXPECT_EQ(stored.underlineColor, 0xFF123456u);
    // Two bits are gone and one is left. The unknown "Dotted" does not keep the earlier style: the
    // 3 of "dotted" falls back to 0, whereas the unusable underline colour leaves its bit and
    // value alone.
    EXPECT_EQ(stored.flags, CompositionStringStyle::kUnderlineColorSet);
    SetStyle(field, "compositionSegment", Style({{"underlineColor", Value(std::nan(""))}}));
    EXPECT_EQ(stored.underlineColor, 0xFF123456u);
    Value out = GetStyle(field, "compositionSegment");
    // The red is still stored, but the cleared bit decides, so no textColor member appears.
    EXPECT_FALSE(HasMember(out, "textColor"));
    EXPECT_FALSE(HasMember(out, "underlineStyle"));
    // The stored 0xFF123456 is answered as 0x123456, and the NaN before it did not clear the bit
    // either.
    EXPECT_EQ(Num(Member(out, "underlineColor")), double(0x123456));

    // Only a name: the style stays and is marked set.
    calls.Call(*env, field, "setIMECompositionStringStyle", {Str("lowConfSegment")});
    // Bit 0 for compositionSegment from above plus bit 4 for lowConfSegment: 0x01 | 0x10.
    EXPECT_EQ(own->GetCompositionStyles()->mask, 0x11);
    Value empty = GetStyle(field, "lowConfSegment");
    // A segment marked this way answers with an object that has no style members, which differs
    // from the undefined of a field without any styles.
    ASSERT_EQ(empty.GetKind(), Value::kObject);
    EXPECT_FALSE(HasMember(empty, "textColor"));

    // A colour stored with alpha 0x80 is answered without it; every underline name reads back.
    CompositionStringStyleSet set = *own->GetCompositionStyles();
    // Scripts get alpha 0xFF, as seen above, so another alpha has to be written natively, into a
    // copy that is then stored whole. The copied mask stays 0x11, without bit 3; the read below
    // expects the colour all the same.
    set.styles[3].textColor = 0x80123456u;
    set.styles[3].flags = CompositionStringStyle::kTextColorSet;
    own->SetCompositionStyles(set);
    EXPECT_EQ(Num(Member(GetStyle(field, "phraseLengthAdj"), "textColor")), double(0x123456));
    for (const char* name : {"single", "thick", "dotted", "ditheredSingle", "ditheredThick"}) {
        // Each pass overwrites the style of the previous one in the same segment, so a name that
        // was not recognised would show up as a missing or different member.
        SetStyle(field, "phraseLengthAdj", Style({{"underlineStyle", Str(name)}}));
        EXPECT_EQ(Text(Member(GetStyle(field, "phraseLengthAdj"), "underlineStyle")), name);
    }
    SetStyle(field, "phraseLengthAdj", Style({{"underlineStyle", Str("none")}}));
    EXPECT_FALSE(HasMember(GetStyle(field, "phraseLengthAdj"), "underlineStyle"));
    // Not a text field or style object: nothing.
    EXPECT_TRUE(
        calls.Call(*env, m.ScriptObject(m.menu), "getIMECompositionStringStyle", {Str("clauseSegment")})
            .IsUndefined());
}

// The style object can outlive its field when a script keeps it, so its link back to the field
// must become null on removal, not dangle.
TEST_F(AS2TextFieldStyles, TheStyleObjectDoesNotKeepItsField) {
    On(m.level0, "createTextField",
       {Str("made"), Value(7.0), Value(0.0), Value(0.0), Value(50.0), Value(20.0)});
    // Depths given by scripts sit 16384 above their value in the display list, so depth 7 is found
    // at 16391.
    auto* made = dynamic_cast<Rediduduv::TextField*>(m.level0->GetChildAtDepth(7 + 16384));
    ASSERT_NE(made, nullptr);
    TextFieldObject* own = StylesOf(made);
    ASSERT_NE(own, nullptr);
    // The test's own count, taken before the removal: without it own might be freed together with
    // the field and the checks afterwards would read freed memory.
    AddRefObject(own);
    // Called on the style object itself, which the method accepts as well as the field's script
    // object.
    SetStyle(own, "clauseSegment", Style({{"textColor", Value(double(0x010203))}}));
    EXPECT_EQ(own->GetBoundDisplayObject(), made);
    On(made, "removeTextField");
    // Confirms that the field has really left the display list, so that the null link checked next
    // comes from the removal.
    ASSERT_EQ(m.level0->GetChildAtDepth(7 + 16384), nullptr);
    EXPECT_EQ(own->GetBoundDisplayObject(), nullptr);
    // Its styles still answer.
    EXPECT_EQ(Num(Member(GetStyle(own, "clauseSegment"), "textColor")), double(0x010203));
    ReleaseObject(own);
}

// Adds image substitutions to the style fixture. Two logs are watched: refused elements are
// reported as script warnings in host.log, while the missing image creator is reported in the
// global log, which is replaced for the length of a test.
class AS2TextFieldSubstitutions : public AS2TextFieldStyles {
protected:
    void SetUp() override {
        AS2TextFieldStyles::SetUp();
        savedGlobalLog = GetGlobalLog();
        // Held by the fixture as well, because SetGlobalLog is given a bare pointer.
        globalLog = AdoptRef(new RecordingLog);
        SetGlobalLog(globalLog.Get());
        // Skips what setting up the movie has already logged, so Warnings() starts with the test's
        // own calls.
        seen = host.log->GetMessages().size();
    }
    // The recording log dies with the fixture, so the global pointer has to go back to the saved
    // one before that.
    void TearDown() override { SetGlobalLog(savedGlobalLog); }

    // A BitmapData whose resource holds image (the resource takes its own count).
    Value Bitmap(Render::Image* image) {
        auto* bitmap = new (global->GetHeap()) BitmapDataObject(global->GetCollector());
        bitmap->Init(env.get());
        // Null leaves a BitmapData without any image resource, which is how the "failed to get
        // ImageResource" refusal is provoked.
        if (image) {
            Ptr<RIr::ImageResource> resource =
                AdoptRef(new RIr::ImageResource(image, RIr::ImageResource::kUsageBitmap));
            bitmap->SetImage(env.get(), resource.Get(), m.def.Get());
            // Takes over the caller's count. A fresh image can be passed straight in, but an image
            // the test wants to keep needs an AddRef before the call.
            image->Release();
        }
        Value v;
        v.SetObject(bitmap);
        // The Value holds its own count by now; dropping the one from new leaves the Value as the
        // owner.
        ReleaseObject(bitmap);
        return v;
    }
    // Keeps the given order, since the position in the array is the number that appears in the
    // warnings.
    Value Array(std::vector<Value> elements) {
        Value v = calls.New(*env, "Array");
        auto* array = static_cast<ArrayObject*>(v.GetObject());
        for (const Value& e : elements)
            array->PushBack(e);
        return v;
    }
    // The target is the field named "dynamic", which is also the name at the front of each
    // warning.
    Value Substitute(const Value& arg) { return On(dynamic, "setImageSubstitutions", {arg}); }
    // The script warnings logged since the last call.
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        const auto& all = host.log->GetMessages();
        // Starts at the first message not yet read. Messages of other types are passed over but
        // still count as read, so a second call in a row returns nothing.
        for (size_t i = seen; i < all.size(); ++i) {
            if (all[i].type == kLogTypeScriptWarning)
                out.push_back(all[i].text);
        }
        seen = all.size();
        return out;
    }
    // A single object passed without an array is reported as element 0.
    static std::string Failure(int index, const char* reason) {
        return "dynamic.setImageSubstitutions() failed for #" + std::to_string(index) + " element - " +
               reason;
    }
    // Finds an entry by its whole text, using the stored length and not a terminator. The pointer
    // leads into the field's table, so it is fetched again after a call that changes the table.
    const ImageSubstitutor::Entry* EntryOf(const std::u16string& text) const {
        const ImageSubstitutor* table = dynamic->GetImageSubstitutionTable();
        for (size_t i = 0; table && i < table->GetCount(); ++i) {
            const ImageSubstitutor::Entry& e = table->GetEntry(i);
            if (std::u16string(e.text, e.length) == text)
                return &e;
        }
        return nullptr;
    }
    // A field that has no table yet and one with an empty table both count as 0.
    size_t TableSize() const {
        const ImageSubstitutor* table = dynamic->GetImageSubstitutionTable();
        return table ? table->GetCount() : 0;
    }

    Log* savedGlobalLog = nullptr;
    Ptr<RecordingLog> globalLog;
    size_t seen = 0;
};

TEST_F(AS2TextFieldSubstitutions, TheDescriptorOfAnElement) {
    // 32 x 16 pixels, nothing else given.
    Value result = Substitute(Style({{"subString", Str("ab")}, {"image", Bitmap(new FakeImage(32, 16))}}));
    // The method answers false even when it succeeds; the warnings and the table show what really
    // happened.
    ASSERT_EQ(result.GetKind(), Value::kBoolean);
    EXPECT_FALSE(result.GetBoolean());
    EXPECT_TRUE(Warnings().empty());
    const ImageSubstitutor::Entry* entry = EntryOf(u"ab");
    ASSERT_NE(entry, nullptr);
    const ImageDesc& d = *entry->image;
    // Sizes without a width or height member come from the image, in twips: 32 x 20 = 640 and 16 x
    // 20 = 320.
    EXPECT_FLOAT_EQ(d.width, 640.0f);
    EXPECT_FLOAT_EQ(d.height, 320.0f);
    EXPECT_FLOAT_EQ(d.offsetX, 0.0f);
    // The height in pixels minus 20, read as twips: (16 - 20) x 0.05.
    EXPECT_FLOAT_EQ(d.offsetY, -0.2f);
    // Twips per image pixel: 640 / 32 = 20 across and 320 / 16 = 20 down.
    EXPECT_FLOAT_EQ(d.matrix[0][0], 20.0f);
    EXPECT_FLOAT_EQ(d.matrix[1][1], 20.0f);
    EXPECT_FLOAT_EQ(d.matrix[0][3], 0.0f);
    // The vertical translation is the negated offset times the scale: 0.2 x 20 = 4.
    EXPECT_FLOAT_EQ(d.matrix[1][3], 4.0f);
    EXPECT_FALSE(dynamic->HasImageSubstitutionIds());

    // Twice as wide with a baseline x of 2: a = 40, translation x -2 x 40.
    Substitute(Style({{"subString", Str("ba")},
                      {"image", Bitmap(new FakeImage(32, 16))},
                      {"width", Value(64.0)},
                      {"baseLineX", Value(2.0)},
                      {"baseLineY", Value(8.0)},
                      {"id", Str("wide")}}));
    const ImageSubstitutor::Entry* wide = EntryOf(u"ba");
    ASSERT_NE(wide, nullptr);
    // The given 64 pixels are 1280 twips, spread over 32 image pixels: 1280 / 32 = 40.
    EXPECT_FLOAT_EQ(wide->image->matrix[0][0], 40.0f);
    EXPECT_FLOAT_EQ(wide->image->matrix[0][3], -80.0f);
    // A given baseline replaces the value derived from the height.
    EXPECT_FLOAT_EQ(wide->image->offsetY, 8.0f);
    // The height was not given, so the vertical scale stays 20 and the translation is -8 x 20.
    EXPECT_FLOAT_EQ(wide->image->matrix[1][3], -160.0f);
    EXPECT_FLOAT_EQ(wide->image->width, 1280.0f);
    // The id leads to the very descriptor in the table, not a copy, which is what lets an update
    // by id change what is drawn.
    EXPECT_EQ(dynamic->FindImageSubstitution(String("wide")), wide->image.Get());
}

TEST_F(AS2TextFieldSubstitutions, RefusedElementsAndDuplicates) {
    // One image for several elements, so that the first "ab" can later be told from the second by
    // identity.
    Ptr<FakeImage> shared = AdoptRef(new FakeImage(8, 8));
    auto image = [&] {
        // Bitmap() releases one count per call; this one replaces it, so shared survives all the
        // elements.
        shared->AddRef();
        return Bitmap(shared.Get());
    };
    Value elements = Array({
        Style({{"image", image()}}),                                              // 0: no subString
        Style({{"subString", Str("abcdefghijklmnop")}, {"image", image()}}),      // 1: 16 characters
        Style({{"subString", Str("abcdefghijklmno")}, {"image", image()}}),       // 2: 15, accepted
        Value(5.0),                                                               // 3: not an object, skipped
        Style({{"subString", Str("a")}, {"image", Style({})}}),                   // 4: not a BitmapData
        Style({{"subString", Str("a")}, {"image", Bitmap(nullptr)}}),             // 5: no image resource
        Style({{"subString", Str("a")}, {"image", Bitmap(new FakeImage(0, 4))}}), // 6: zero wide
        Style({{"subString", Str("ééééééééééééééé")}, {"image", image()}}),       // 7: 15 non-ASCII
        Style({{"subString", Str("ab")}, {"image", image()}, {"id", Str("first")}}),                      // 8
        Style({{"subString", Str("ab")}, {"image", Bitmap(new FakeImage(4, 4))}, {"id", Str("second")}}), // 9
    });
    // All elements go in with one call: a refused one is reported and the following ones are still
    // processed.
    Substitute(elements);
    const std::vector<std::string> expected = {
        Failure(0, "subString should be specified"),
        Failure(1, "length of subString should not exceed 15 characters"),
        Failure(4, "'image' is not specified or not a BitmapData"),
        Failure(5, "failed to get ImageResource"),
        Failure(6, "image has one zero dimension"),
    };
    // The numbers are array positions: element 3 is skipped silently but still counted, so the
    // next failure is #4. The duplicate, element 9, gives no warning.
    EXPECT_EQ(Warnings(), expected);
    // Elements 2, 7 and 8 are the ones that made it in.
    EXPECT_EQ(TableSize(), 3u);
    EXPECT_NE(EntryOf(u"abcdefghijklmno"), nullptr);
    // The limit counts characters, not bytes: 15 of these take 30 bytes in UTF-8 and are still
    // accepted.
    EXPECT_NE(EntryOf(std::u16string(15, u'\u00e9')), nullptr);
    // The first "ab" stays; the second's id is registered all the same.
    const ImageSubstitutor::Entry* ab = EntryOf(u"ab");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->image->image.Get(), shared.Get());
    EXPECT_EQ(dynamic->FindImageSubstitution(String("first")), ab->image.Get());
    ImageDesc* second = dynamic->FindImageSubstitution(String("second"));
    ASSERT_NE(second, nullptr);
    // The second "ab" has a descriptor of its own that can be found by id only, as the table
    // already holds that text.
    EXPECT_NE(second, ab->image.Get());

    // undefined: the parameter warning; null removes everything.
    EXPECT_FALSE(Substitute(Value()).GetBoolean());
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{"dynamic.setImageSubstitutions() failed: parameter should be "
                                        "either 'null', object or array"}));
    // A wrong parameter leaves the earlier substitutions in place; only an explicit null clears
    // them.
    EXPECT_EQ(TableSize(), 3u);
    EXPECT_FALSE(Substitute(Value::Null()).GetBoolean());
    EXPECT_EQ(TableSize(), 0u);
    // The ids go with the table, including "second", which had no entry there.
    EXPECT_FALSE(dynamic->HasImageSubstitutionIds());
    // Not a text field: nothing, no message.
    EXPECT_TRUE(On(m.menu, "setImageSubstitutions", {Value::Null()}).IsUndefined());
    EXPECT_TRUE(Warnings().empty());
}

// The same kind of element is tried without and then with an image creator, so the creator is the
// only difference between failure and success.
TEST_F(AS2TextFieldSubstitutions, SourceImagesNeedTheImageCreator) {
    auto element = [&](const char* id) {
        return Style({{"subString", Str(id)}, {"image", Bitmap(new SourceImage(10, 4))}, {"id", Str(id)}});
    };
    Substitute(element("a"));
    // The cause goes to the global log, the refused element to the script warnings.
    ASSERT_EQ(globalLog->GetMessages().size(), 1u);
    EXPECT_EQ(globalLog->GetMessages()[0].text, "ImageCreator is null in ProceedImageSubstitution");
    EXPECT_EQ(globalLog->GetMessages()[0].type, kLogTypeWarning);
    // An image that could not be created is reported like a missing one, although the element did
    // hold a BitmapData.
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{Failure(0, "'image' is not specified or not a BitmapData")}));
    EXPECT_EQ(TableSize(), 0u);

    Ptr<FakeImageCreator> creator = MakePtr<FakeImageCreator>();
    // The creator is looked up when an element is processed: setting it now, after a failed call,
    // is enough. The test keeps its own pointer to read the counter.
    host.loader->SetState(RIr::kStateImageCreator, creator.Get());
    Substitute(element("b"));
    EXPECT_EQ(creator->creates, 1);
    ImageDesc* made = dynamic->FindImageSubstitution(String("b"));
    ASSERT_NE(made, nullptr);
    // The created image keeps the source's 10 pixels, which give 10 x 20 = 200 twips as the width.
    EXPECT_EQ(made->image->GetRect().x2, 10u);
    EXPECT_FLOAT_EQ(made->width, 200.0f);
}

TEST_F(AS2TextFieldSubstitutions, UpdateById) {
    Substitute(
        Style({{"subString", Str("ab")}, {"image", Bitmap(new FakeImage(8, 8))}, {"id", Str("smile")}}));
    ImageDesc* desc = dynamic->FindImageSubstitution(String("smile"));
    ASSERT_NE(desc, nullptr);
    // Kept only to compare identities in the next check.
    Render::Image* before = desc->image.Get();

    // No second argument, or an unknown id: nothing.
    EXPECT_FALSE(On(dynamic, "updateImageSubstitution", {Str("smile")}).GetBoolean());
    EXPECT_EQ(desc->image.Get(), before);
    On(dynamic, "updateImageSubstitution", {Str("frown"), Value::Null()});
    EXPECT_EQ(TableSize(), 1u);

    // A new bitmap: same descriptor, new image.
    Ptr<FakeImage> next = AdoptRef(new FakeImage(8, 8));
    // One count for Bitmap() to consume; the test's own keeps next alive for the comparisons.
    next->AddRef();
    On(dynamic, "updateImageSubstitution", {Str("smile"), Bitmap(next.Get())});
    // Read through the descriptor found before the update, so this holds only if the image is
    // exchanged in place.
    EXPECT_EQ(desc->image.Get(), next.Get());
    // Not a BitmapData: nothing.
    On(dynamic, "updateImageSubstitution", {Str("smile"), Value(3.0)});
    EXPECT_EQ(desc->image.Get(), next.Get());

    // null removes the substitution and its id.
    On(dynamic, "updateImageSubstitution", {Str("smile"), Value::Null()});
    // The descriptor may be gone with its entry, so desc is not read from here on.
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(dynamic->FindImageSubstitution(String("smile")), nullptr);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
