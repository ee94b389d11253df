// Image loads: image-file keys, external images made at binding and shared through the resource
// library, image files opened as one-frame movies, and their failure paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/resource/ResourceBinding.h"
#include "render/resource/ResourceLib.h"
#include "rir/load/LoadStates.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDataKey.h"
#include "rir/load/image/ImageFileKey.h"
#include "rir/load/image/ImageLoad.h"
#include "rir/load/image/ImageLoadTask.h"
#include "rir/load/tags/place/PrebuiltPlaceRecord.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/state/StateSetImpl.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeImage.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeImage;
using Rediduduv::Test::FakeImageCreator;
using Rediduduv::Test::FakeImageRegistry;
using Rediduduv::Test::RecordingLog;

namespace {

// Loads image files as fake images of a set size, recording what it was asked.
class ImageLoadTestCreator : public FakeImageCreator {
public:
    // The request is recorded before failLoad is looked at, so a failed load still adds to urls.
    // Tests use that to tell a failed load from one that was not attempted.
    Render::Image* LoadImageFile(const Render::ImageCreateParams& params, const FileLoadInfo& info,
                                 const String& url) override {
        urls.push_back(url.ToCStr());
        lastParams = params;
        lastInfo = info;
        return failLoad ? nullptr : new FakeImage(width, height);
    }
    Render::Image* LoadImageFileTryDds(const Render::ImageCreateParams& params, const FileLoadInfo& info,
                                       const String& url) override {
        // Counted here and then passed on to the plain load, so urls holds requests of both kinds
        // and ddsCalls tells how many asked for the DDS form.
        ++ddsCalls;
        return LoadImageFile(params, info, url);
    }

    std::vector<std::string> urls;
    Render::ImageCreateParams lastParams;
    FileLoadInfo lastInfo;
    // The size of the loaded image, separate from the size an ImageFileInfo declares. Tests set
    // the two apart to see scaling.
    uint32_t width = 64, height = 32;
    bool failLoad = false;
    int ddsCalls = 0;
};

// An image that is only a source: creators must make the render image from it.
class ImageLoadTestSource : public Render::ImageSource {
public:
    void AddRef() override { ++count; }
    void Release() override {
        // The object deletes itself on the last release, so it must be made with new and not
        // touched after its final Release.
        if (--count == 0)
            delete this;
    }
    // Not empty, so a refusal of this source cannot be put down to its size.
    Render::ImageRect GetRect() const override { return {0, 0, 10, 5}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4(); }
    bool IsSuitable(const Render::ImageCreateParams&) const override { return false; }
    Render::Image* CreateImage(const Render::ImageCreateParams&) override { return nullptr; }
    // Starts at 1 for whoever made the object. The tests give that reference up once an
    // ImageResource holds the source.
    int count = 1;
};

// Width and height are the declared size, which need not match the loaded image. A test that needs
// another format code overwrites the one set here.
Ptr<ImageFileInfo> ImageLoadTestInfo(const char* name, uint16_t w, uint16_t h) {
    Ptr<ImageFileInfo> info = AdoptRef(new ImageFileInfo);
    info->fileName = String(name);
    info->formatCode = 11;
    info->width = w;
    info->height = h;
    return info;
}

TEST(ImageFileKey, ComparesNameAndServicesByIdentity) {
    Ptr<State> opener = AdoptRef(new State(kStateFileOpener));
    Ptr<FakeImageCreator> creatorA = AdoptRef(new FakeImageCreator);
    Ptr<FakeImageCreator> creatorB = AdoptRef(new FakeImageCreator);
    Heap* heap = GetGlobalHeap();
    // The info record is a temporary that gives up its reference at the end of this statement, so
    // the name checks below rely on the key keeping it alive.
    ResourceKey base =
        ImageFileKey::Create(ImageLoadTestInfo("dir/a.png", 1, 1).Get(), opener.Get(), creatorA.Get(), heap);
    ASSERT_FALSE(base.IsEmpty());
    EXPECT_EQ(base.GetKeyType(), kResourceKeyFile);
    EXPECT_STREQ(base.GetFileName(), "dir/a.png");
    EXPECT_STREQ(ImageFileKey::GetFileInfo(base)->fileName.ToCStr(), "dir/a.png");

    // Each unequal row changes one part of the key: letter case, creator or heap.
    struct Case {
        const char* name;
        State* creator;
        Heap* heap;
        bool equal;
    } cases[] = {
        {"dir/a.png", creatorA.Get(), heap, true},
        {"dir/A.png", creatorA.Get(), heap, false},
        {"dir/a.png", creatorB.Get(), heap, false},
        {"dir/a.png", creatorA.Get(), nullptr, false},
    };
    for (const Case& c : cases) {
        // The size is 9 x 9 here and 1 x 1 in the base key, yet the first row must match: the
        // declared size takes no part in equality.
        ResourceKey other =
            ImageFileKey::Create(ImageLoadTestInfo(c.name, 9, 9).Get(), opener.Get(), c.creator, c.heap);
        EXPECT_EQ(base.Equals(other), c.equal) << c.name;
        // Equal keys must share a hash for a lookup to find them. Unequal keys may collide, so
        // their hashes are not compared.
        if (c.equal) {
            EXPECT_EQ(base.GetHashCode(), other.GetHashCode());
        }
    }
    // Keys of another kind over the same name never match.
    EXPECT_FALSE(base.Equals(MovieDataKey::Create(String("dir/a.png"), 0, opener.Get(), creatorA.Get())));
    // Without a file record there is nothing to name, and the result is an empty key.
    EXPECT_TRUE(ImageFileKey::Create(nullptr, nullptr, nullptr, nullptr).IsEmpty());
}

// Binding-side states over one resource library, as two movies of one loader have them.
class ExternalImages : public ::testing::Test {
protected:
    void SetUp() override {
        log = AdoptRef(new RecordingLog);
        bag = AdoptRef(new StateSetImpl);
        bag->SetLog(log.Get());
        creator = AdoptRef(new ImageLoadTestCreator);
        bag->SetState(kStateImageCreator, creator.Get());
        lib = AdoptRef(new ResourceLib);
    }
    // Each call stands for another movie: new states with a path of their own, over the same
    // services and resource library. File names are resolved against the movie's folder, so
    // "pic.png" in "games/one.swf" becomes "games/pic.png".
    Ptr<LoadStates> MovieStates(const char* movieUrl) {
        Ptr<LoadStates> states = AdoptRef(new LoadStates(bag.Get(), nullptr, lib->GetWeakLib()));
        states->SetRelativePath(String(movieUrl));
        return states;
    }
    bool Create(LoadStates* states, ImageFileInfo* info, ResourceBindData* out) {
        return ExternalImageCreator::Get()->CreateResource(info, out, states, GetGlobalHeap());
    }
    // Counts messages that contain the text, not occurrences: a message holding it twice adds one.
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const RecordingLog::Message& m : log->GetMessages())
            n += m.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    Ptr<RecordingLog> log;
    Ptr<StateSetImpl> bag;
    Ptr<ImageLoadTestCreator> creator;
    // The states receive just the result of GetWeakLib(), so the fixture holds the library itself
    // for the length of the test.
    Ptr<ResourceLib> lib;
};

TEST_F(ExternalImages, LoadedOnceAndSharedBetweenMoviesAtDeclaredSize) {
    // Declared 32 x 64 while the creator makes 64 x 32, so the two axes need different scales and
    // swapping them would show.
    Ptr<ImageFileInfo> info = ImageLoadTestInfo("pic.png", 32, 64);
    info->use = 1;
    Ptr<LoadStates> first = MovieStates("games/one.swf");
    Ptr<LoadStates> second = MovieStates("games/two.swf");
    ResourceBindData a, b;
    ASSERT_TRUE(Create(first.Get(), info.Get(), &a));
    ASSERT_TRUE(Create(second.Get(), info.Get(), &b));
    ASSERT_TRUE(a.resource);
    // Both movies lie in "games/", so their names resolve to the same path and the second binding
    // finds the first one's resource.
    EXPECT_EQ(a.resource.Get(), b.resource.Get());
    ASSERT_EQ(creator->urls.size(), 1u);
    EXPECT_EQ(creator->urls[0], "games/pic.png");
    EXPECT_EQ(creator->ddsCalls, 0);
    EXPECT_EQ(creator->lastParams.kind, 1);
    // The image is shared between movies, so it is expected on the library's image heap and not on
    // one chosen by the movie that asked first.
    EXPECT_EQ(creator->lastParams.heap, lib->GetWeakLib()->GetImageHeap());

    // The cast checks nothing itself; the type code on the next line confirms the kind of
    // resource.
    auto* resource = static_cast<ImageResource*>(a.resource.Get());
    EXPECT_EQ(resource->GetResourceTypeCode(), kResourceTypeImage | 1u);
    EXPECT_STREQ(resource->GetResourceKey().GetFileName(), "games/pic.png");
    // Loaded 64 x 32, declared 32 x 64.
    Render::Matrix2x4 m;
    resource->GetImage()->GetMatrix(&m);
    // The scale is declared size over loaded size: 32 / 64 = 0.5 across and 64 / 32 = 2 down.
    EXPECT_FLOAT_EQ(m.M[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.M[1][1], 2.0f);
    // The library hands the same resource to a third asker without loading again.
    ResourceBindData c;
    ASSERT_TRUE(Create(MovieStates("games/three.swf").Get(), info.Get(), &c));
    EXPECT_EQ(c.resource.Get(), a.resource.Get());
    EXPECT_EQ(creator->urls.size(), 1u);
}

TEST_F(ExternalImages, ExporterInformationAsksForTheDdsFormWithDeclaredValues) {
    // The declared size equals the creator's default of 64 x 32, which is why the matrix at the
    // end must have a scale of 1.
    Ptr<ImageFileInfo> info = ImageLoadTestInfo("tex.png", 64, 32);
    info->formatCode = 1;
    // This flag sends the load to LoadImageFileTryDds; the test above leaves it unset and expects
    // no such call.
    info->hasExporterInfo = true;
    info->exporterImageFormat = 14;
    info->exportName = String("Tex");
    ResourceBindData out;
    ASSERT_TRUE(Create(MovieStates("m.swf").Get(), info.Get(), &out));
    EXPECT_EQ(creator->ddsCalls, 1);
    EXPECT_EQ(creator->lastParams.kind, 2);
    EXPECT_EQ(creator->lastInfo.imageFileType, kImageFileNone); // of the given format (1)
    // The declared width travels to the creator with the request, before an image exists.
    EXPECT_EQ(creator->lastInfo.width, 64u);
    EXPECT_STREQ(creator->lastInfo.exportName, "Tex");
    // Same size as loaded: no scale.
    Render::Matrix2x4 m;
    static_cast<ImageResource*>(out.resource.Get())->GetImage()->GetMatrix(&m);
    EXPECT_FLOAT_EQ(m.M[0][0], 1.0f);
}

TEST_F(ExternalImages, FailuresLogAndLeaveNothingRegistered) {
    Ptr<LoadStates> states = MovieStates("m/x.swf");
    ResourceBindData out;

    creator->failLoad = true;
    EXPECT_FALSE(Create(states.Get(), ImageLoadTestInfo("gone.png", 8, 8).Get(), &out));
    // The message names the path resolved against "m/x.swf", not the bare name from the record.
    EXPECT_EQ(Count("Failed to load image 'm/gone.png'"), 1u);
    EXPECT_FALSE(out.resource);
    // The failed key is not kept: the next binding tries again.
    creator->failLoad = false;
    EXPECT_TRUE(Create(states.Get(), ImageLoadTestInfo("gone.png", 8, 8).Get(), &out));
    // One failed request and one that succeeded. Had the failed key stayed in the library, the
    // second attempt would not have reached the creator.
    EXPECT_EQ(creator->urls.size(), 2u);

    // A declared empty side is refused before any load.
    ResourceBindData zero;
    EXPECT_FALSE(Create(states.Get(), ImageLoadTestInfo("flat.png", 0, 8).Get(), &zero));
    // The count is still 2, so the creator was not asked for the flat image.
    EXPECT_EQ(creator->urls.size(), 2u);
    EXPECT_EQ(Count("declared size 0x8"), 1u);

    // A loaded image without pixels cannot be scaled.
    creator->width = 0;
    EXPECT_FALSE(Create(states.Get(), ImageLoadTestInfo("empty.png", 8, 8).Get(), &zero));
    EXPECT_EQ(Count("Failed to load image 'm/empty.png'"), 1u);
    EXPECT_FALSE(zero.resource);

    // No image creator at binding.
    Ptr<StateSetImpl> bare = AdoptRef(new StateSetImpl);
    bare->SetLog(log.Get());
    // No relative path is set on these states, so the message below shows "b.png" without a
    // folder.
    Ptr<LoadStates> without = AdoptRef(new LoadStates(bare.Get(), nullptr, lib->GetWeakLib()));
    EXPECT_FALSE(Create(without.Get(), ImageLoadTestInfo("b.png", 8, 8).Get(), &zero));
    EXPECT_EQ(Count("Failed to load image 'b.png'"), 1u);
}

// Image files opened as movies through a loader.
class ImageMovies : public ::testing::Test {
protected:
    // The registry is made but not installed in the loader. Each test installs it when needed,
    // which leaves room for the case without one.
    void SetUp() override {
        log = AdoptRef(new RecordingLog);
        loader = AdoptRef(new Loader(nullptr, nullptr));
        loader->SetLog(log.Get());
        registry = AdoptRef(new FakeImageRegistry);
        // Makes the registry offer its reader whatever the image type; clearing it stands for a
        // missing reader.
        registry->anyType = true;
    }
    // Runs the movie load on bytes in memory, with new states over the loader's services and
    // library. A failed load gives a null pointer.
    Ptr<MovieDefImpl> Load(const std::vector<uint8_t>& bytes, uint32_t flags) {
        Ptr<LoadStates> states =
            AdoptRef(new LoadStates(loader->GetImpl(), nullptr, loader->GetLoaderImpl()->GetWeakLib()));
        return CreateMovieDefinitionFromBytes(states.Get(), bytes.data(), int32_t(bytes.size()), flags);
    }
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const RecordingLog::Message& m : log->GetMessages())
            n += m.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    // The eight bytes of the PNG signature, then four zeros: enough to be recognised as PNG,
    // though no real picture follows. The fake reader supplies an image of its own.
    const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    Ptr<RecordingLog> log;
    Ptr<Loader> loader;
    Ptr<FakeImageRegistry> registry;
};

TEST_F(ImageMovies, PngBecomesOneFrameMovieShowingTheImage) {
    loader->SetState(kStateImageFileHandlerRegistry, registry.Get());
    // Waiting for completion lets the bind and load states be checked straight after the call.
    Ptr<MovieDefImpl> def = Load(png, kLoadImageFiles | kLoadWaitCompletion);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetBindData()->GetBindState(),
              MovieBindData::kBindDone | MovieBindData::kFirstFrameBound | MovieBindData::kLastFrameBound);
    MovieDataDef* data = def->GetDataDef();
    EXPECT_EQ(data->GetDataKind(), MovieDataDef::kDataImage);
    EXPECT_EQ(data->GetFrameCount(), 1u);
    EXPECT_EQ(data->GetLoadState(), MovieLoadData::kLoadDone);
    EXPECT_EQ(data->GetLoadingFrame(), 1u);
    EXPECT_EQ(data->GetHeader().fileLength, png.size());
    // Both the file length and the bytes bound equal the 12 bytes given, so progress reads as
    // complete.
    EXPECT_EQ(def->GetBindData()->GetBytesBound(), png.size());
    // What it was made from: the reader's images are 8 x 8 pixels.
    EXPECT_EQ(data->GetImageFormat(), kFileFormatPng);
    EXPECT_EQ(data->GetImageWidth(), 8u);
    EXPECT_EQ(data->GetImageHeight(), 8u);

    ResourceHandle image, shape;
    // The order of the two resources is fixed: the image is at index 0 and the shape that shows it
    // at index 1.
    ASSERT_TRUE(data->GetResourceHandle(0, &image));
    ASSERT_TRUE(data->GetResourceHandle(1, &shape));
    EXPECT_TRUE(ImageResource::IsImageResource(image.GetResourcePtr()));
    ASSERT_NE(shape.GetResourcePtr(), nullptr);
    // Asserted before the cast below, which would otherwise treat some other resource as a shape.
    ASSERT_EQ(shape.GetResourcePtr()->GetResourceTypeCode(), uint32_t(kResourceTypeShapeDef));
    auto* shapeDef = static_cast<ImageShapeCharacterDef*>(shape.GetResourcePtr());
    EXPECT_EQ(shapeDef->GetId(), 1);
    ASSERT_NE(shapeDef->GetShape(), nullptr);
    Render::RectF bounds = shapeDef->GetBounds(); // the reader's images are 8 x 8 pixels
    // Bounds are in twips, 20 to a pixel: 8 x 20 = 160.
    EXPECT_FLOAT_EQ(bounds.x2, 160.0f);
    EXPECT_FLOAT_EQ(bounds.y2, 160.0f);
    EXPECT_TRUE(shapeDef->DefPointTestLocal(Render::PointF{80.0f, 80.0f}, true));
    // One twip beyond the right edge at 160, so it must miss, while the centre at 80, 80 hits.
    EXPECT_FALSE(shapeDef->DefPointTestLocal(Render::PointF{161.0f, 80.0f}, true));

    FrameTagList frame = data->GetFrameTags(0);
    ASSERT_EQ(frame.count, 1u);
    PlaceObjectInfo place;
    static_cast<PrebuiltPlaceRecord*>(frame.tags[0])->Unpack(&place);
    EXPECT_EQ(place.depth, 1);
    // The same id as the shape's GetId() above. This link is what puts the image on the frame.
    EXPECT_EQ(place.characterId, 1u);
    // Just the matrix is flagged as present; the colour transform checked below still has to read
    // as identity.
    EXPECT_EQ(place.flags, PlaceObjectInfo::kHasMatrix);
    EXPECT_EQ(place.visible, 1);
    EXPECT_FLOAT_EQ(place.matrix.M[0][0], 1.0f);
    EXPECT_FLOAT_EQ(place.cxform.M[0][0], 1.0f);
}

TEST_F(ImageMovies, SameImageFileSharesOneDefinition) {
    loader->SetState(kStateImageFileHandlerRegistry, registry.Get());
    char pattern[] = "/tmp/rd_imageload_XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array. The directory
    // it makes is unique, which keeps parallel runs apart.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/pic.png";
    {
        // The stream lives in its own block, so it is flushed and closed before the loader opens
        // the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    std::string url = "file://" + path;
    Ptr<MovieDefImpl> first = loader->CreateMovie(url.c_str(), kLoadImageFiles | kLoadWaitFrame1);
    // The wait flag differs from the first call on purpose: how long the caller waits must not
    // lead to a second definition.
    Ptr<MovieDefImpl> second = loader->CreateMovie(url.c_str(), kLoadImageFiles | kLoadWaitCompletion);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // One read for two calls shows that the second was served from the first one's definition.
    EXPECT_EQ(registry->reader.readPaths.size(), 1u);
    // The file goes first, because rmdir removes just empty directories.
    std::remove(path.c_str());
    rmdir(pattern);
}

TEST_F(ImageMovies, FailedImageLoadsGiveNullWithTheirMessage) {
    // A GIF signature and two bytes more, enough to tell the type.
    const std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 0, 0};
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        bool withRegistry;
        // Here this means that the registry has no reader for the type. A reader that is found but
        // gives no image is tested after the table.
        bool readerFails;
        const char* message;
    } cases[] = {
        {"gif", &gif, true, false, "Default image loader failed to load"},
        {"no registry", &png, false, false, "Image file handler registry is not installed"},
        {"no reader", &png, true, true, "appropriate reader is not installed"},
    };
    for (const Case& c : cases) {
        registry->anyType = !c.readerFails;
        // Setting null takes away the registry that an earlier row installed.
        loader->SetState(kStateImageFileHandlerRegistry, c.withRegistry ? registry.Get() : nullptr);
        EXPECT_FALSE(Load(*c.bytes, kLoadImageFiles | kLoadWaitCompletion)) << c.what;
        // The log is not emptied between rows, so the count of 1 works because each row expects a
        // different message.
        EXPECT_EQ(Count(c.message), 1u) << c.what;
    }
    // The reader answering no image also fails.
    registry->anyType = true;
    // The reader is now found and fails itself. Just the null result is checked here, not a
    // message.
    registry->reader.fail = true;
    loader->SetState(kStateImageFileHandlerRegistry, registry.Get());
    EXPECT_FALSE(Load(png, kLoadImageFiles | kLoadWaitCompletion));
}

TEST(ImageMovieData, InitFromImageMakesTheRenderImageOrReportsOnce) {
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    Ptr<FakeImageCreator> creator = AdoptRef(new FakeImageCreator);
    // Makes a new definition for each case, since InitFromImage fills in the one it is called on.
    auto makeData = [] {
        ResourceKey key = MovieDataKey::Create(String("pic.png"), 0, nullptr, nullptr);
        return AdoptRef(
            MovieDataDef::Create(key, MovieDataDef::kDataImage, String("pic.png"), nullptr, false, 0));
    };
    auto* source = new ImageLoadTestSource;
    Ptr<ImageResource> sourceResource = AdoptRef(new ImageResource(source, ImageResource::kUsageBitmap));
    // Drops the reference from new. The resource must hold its own by now, or the source would be
    // deleted here.
    source->Release();

    // A source is made a render image by the creator, under a new resource.
    Ptr<MovieDataDef> made = makeData();
    ASSERT_TRUE(made->InitFromImage(40, sourceResource.Get(), creator.Get(), log.Get(), false));
    ResourceHandle image;
    ASSERT_TRUE(made->GetResourceHandle(0, &image));
    // The definition registers a resource made around the new render image, not the one passed in.
    EXPECT_NE(image.GetResourcePtr(), sourceResource.Get());
    EXPECT_EQ(creator->creates, 1);

    // A creator that fails: one message, no resources, no frame content, load state 2 all the same.
    creator->fail = true;
    Ptr<MovieDataDef> failed = makeData();
    EXPECT_FALSE(failed->InitFromImage(40, sourceResource.Get(), creator.Get(), log.Get(), false));
    // A total of one also shows that the successful call before it logged nothing.
    EXPECT_EQ(log->GetMessages().size(), 1u);
    EXPECT_NE(log->GetMessages()[0].text.find("Can't create or decode image."), std::string::npos);
    // The handle still holds the image from the successful case, so the return value is what tells
    // the failure.
    EXPECT_FALSE(failed->GetResourceHandle(0, &image));
    EXPECT_EQ(failed->GetFrameTags(0).count, 0u);
    EXPECT_EQ(failed->GetLoadState(), MovieLoadData::kLoadDone);

    // Without a creator the given resource is registered as it is.
    Ptr<MovieDataDef> plain = makeData();
    // A missing creator is accepted here even though the image is a mere source, while
    // ImageShapeCharacterDef refuses that combination in the next test.
    EXPECT_TRUE(plain->InitFromImage(40, sourceResource.Get(), nullptr, log.Get(), false));
    ASSERT_TRUE(plain->GetResourceHandle(0, &image));
    EXPECT_EQ(image.GetResourcePtr(), sourceResource.Get());
}

TEST(ImageShapeDef, RefusesMissingAndEmptyImages) {
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    // Each refusal in this test leaves the definition built but without a shape, so callers have
    // to check GetShape() for null.
    ImageShapeCharacterDef none(nullptr, nullptr, true, log.Get());
    EXPECT_EQ(none.GetShape(), nullptr);

    // Zero wide and 4 high: one empty side is enough to be refused.
    Ptr<FakeImage> empty = AdoptRef(new FakeImage(0, 4));
    Ptr<ImageResource> resource = AdoptRef(new ImageResource(empty.Get(), ImageResource::kUsageBitmap));
    ImageShapeCharacterDef flat(resource.Get(), nullptr, true, log.Get());
    EXPECT_EQ(flat.GetShape(), nullptr);
    // The hit test must cope with the missing shape and answer false, even for the origin.
    EXPECT_FALSE(flat.DefPointTestLocal(Render::PointF{0.0f, 0.0f}, false));

    auto* source = new ImageLoadTestSource;
    Ptr<ImageResource> sourceOnly = AdoptRef(new ImageResource(source, ImageResource::kUsageBitmap));
    source->Release();
    // The source has a real size of 10 x 5 but is no render image, so the missing creator is what
    // stops it.
    ImageShapeCharacterDef noCreator(sourceOnly.Get(), nullptr, true, log.Get());
    EXPECT_EQ(noCreator.GetShape(), nullptr);

    // One message for each definition, in the order they were built. The assert also guards the
    // indexing below.
    ASSERT_EQ(log->GetMessages().size(), 3u);
    EXPECT_EQ(log->GetMessages()[0].text, "Image is null in ImageShapeCharacterDef ctor.");
    EXPECT_EQ(log->GetMessages()[2].text, "ImageCreator is null in ImageShapeCharacterDef ctor");
}

} // namespace
