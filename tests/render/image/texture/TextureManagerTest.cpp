// The texture manager and texture bases over the memory texture manager: format checks,
// creation on and off the render thread, the update queue, refills with conversion and mips,
// map records, the placeholder, losses and shutdown, the kill list, and the image classes that
// take their textures from it (memory, texture and sub-images, images made from sources).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/thread/Thread.h"
#include "render/image/source/ImageSource.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/image/RawImage.h"
#include "render/image/SubImage.h"
#include "render/image/texture/TextureImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Plane 0 gets bytes that count up from first and wrap after 255: with the default first of 1,
// byte 0 is 1, byte 1 is 2, byte 255 is 0. Tests can so tell from a texel which source byte it
// came from. A failed Create is passed on as null.
Ptr<RawImage> FilledImage(uint32_t format, ImageSize size, uint32_t usage = 0, uint8_t first = 1) {
    Ptr<RawImage> image = AdoptRef(RawImage::Create(format, 1, size, usage, nullptr, nullptr));
    if (image) {
        ImagePlane& p = image->GetImageData().planes[0];
        for (uint64_t i = 0; i < p.dataSize; ++i)
            p.data[i] = uint8_t(first + i);
    }
    return image;
}

// Each row of the table is one CreateTexture call, and made says whether a texture must come back.
// Rows differ in few inputs at a time, so a failing row points at the check behind it: BC1 passes
// with 0x010 and is refused once 0x002 is added.
TEST(TextureManager, FormatChecksBeforeCreation) {
    MemoryTextureManager manager;
    // The image is 4 x 4 while the rows ask for 8 x 8. The same-format row still expects a
    // texture, so a size difference alone must not cause a refusal.
    Ptr<RawImage> image = FilledImage(ImageFormat_RGBA8, ImageSize{4, 4});
    struct Case {
        const char* name;
        uint32_t format, usage;
        Image* image;
        bool made;
    } cases[] = {
        {"fillable, no image", ImageFormat_RGBA8, 0x80, nullptr, true},
        {"nothing fills it", ImageFormat_RGBA8, 0x002, nullptr, false},
        {"compressed, refilled whole", ImageFormat_BC1, 0x010, nullptr, true},
        {"compressed with mips", ImageFormat_BC1, 0x012, nullptr, false},
        {"compressed, mapped", ImageFormat_BC3, 0x090, nullptr, false},
        {"format without a texture format", ImageFormat_P8, 0x80, nullptr, false},
        {"image of the same format", ImageFormat_RGBA8, 0, image.Get(), true},
        {"image of another format", ImageFormat_BGRA8, 0, image.Get(), false},
    };
    for (const Case& c : cases) {
        Ptr<Texture> texture =
            AdoptRef(manager.CreateTexture(c.format, 1, ImageSize{8, 8}, c.usage, c.image));
        EXPECT_EQ(bool(texture), c.made) << c.name;
        // Refused rows give null, so the state is only read where a texture was made.
        if (texture) {
            EXPECT_EQ(texture->GetState(), Texture::kStateValid) << c.name;
        }
    }
    EXPECT_EQ(manager.GetTextureFormatSupport(ImageFormat_RGBA8), 0x1B2u);
    // Against the RGBA8 mask, 0x1B2 - 0x190 = 0x022: the compressed format lacks the 0x002 and
    // 0x020 bits. The missing 0x002 agrees with the refused mips row above.
    EXPECT_EQ(manager.GetTextureFormatSupport(ImageFormat_BC7), 0x190u);
    EXPECT_EQ(manager.GetTextureFormatSupport(ImageFormat_P8), 0u);
    // This comes last because the flag stays set on the manager. The call repeats the arguments of
    // the table's first row, which succeeded, so the null result can only come from the failed
    // allocation.
    manager.failAllocations = true;
    EXPECT_EQ(manager.CreateTexture(ImageFormat_RGBA8, 1, ImageSize{8, 8}, 0x80, nullptr), nullptr);
}

TEST(TextureManager, RawImagesFillTheirTexturesThroughTheConverter) {
    MemoryTextureManager manager;
    // Three-byte pixels are kept as four-byte texels with opaque alpha.
    Ptr<RawImage> rgb = FilledImage(ImageFormat_RGB8, ImageSize{3, 2});
    // The first GetTexture call makes and fills the texture, and the image goes on holding it; the
    // returned pointer is not adopted here. The cast holds because this manager makes
    // MemoryTexture objects.
    auto* texture = static_cast<MemoryTexture*>(rgb->GetTexture(&manager));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(rgb->GetTexture(&manager), texture); // kept for this manager
    ImagePlane* level0 = texture->GetStoragePlane(0, 0);
    ASSERT_NE(level0, nullptr);
    const ImagePlane& src = rgb->GetImageData().planes[0];
    // Source and texture have their own pitch and pixel size, so the offsets are worked out
    // separately. For pixel x = 1 in row 0, texel byte 4 must equal source byte 3, and texel byte
    // 7 has no source and must be 255.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(level0->data[y * level0->pitch + x * 4 + c],
                          c == 3 ? 255 : src.data[y * src.pitch + x * 3 + c])
                    << x << "," << y << " channel " << c;
    // Still one after two GetTexture calls: the second returned the kept texture without filling
    // it again.
    EXPECT_EQ(texture->applyCount, 1u);

    // Every level of a converted chain lands in its own level.
    Ptr<RawImage> chain =
        AdoptRef(RawImage::Create(ImageFormat_RGB8, 2, ImageSize{4, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(chain);
    // Both levels lie one after the other in this single plane, so dataSize covers the whole chain
    // and level 1 is reached by an offset, not through another plane.
    ImagePlane& cp = chain->GetImageData().planes[0];
    // The whole chain is set to 10 first and the start of level 1 overwritten after; the other way
    // round the 99 marker would be lost.
    memset(cp.data, 10, size_t(cp.dataSize));
    memset(cp.data + 48, 99, 3); // level 1 starts after four rows of 12 bytes
    auto* chainTexture = static_cast<MemoryTexture*>(chain->GetTexture(&manager));
    ASSERT_NE(chainTexture, nullptr);
    ImagePlane* l1 = chainTexture->GetStoragePlane(1, 0);
    EXPECT_EQ(std::vector<uint8_t>(l1->data, l1->data + 4), (std::vector<uint8_t>{99, 99, 99, 255}));
    // Byte 4 is the red of the second texel in level 0. It must still be 10, which shows that the
    // marker of level 1 did not land here.
    EXPECT_EQ(chainTexture->GetStoragePlane(0, 0)->data[4], 10);

    // Generated mips: a flat white image stays white at every level of its texture.
    Ptr<RawImage> white =
        AdoptRef(RawImage::Create(ImageFormat_RGBA8, 1, ImageSize{8, 4}, 0x002, nullptr, nullptr));
    ASSERT_TRUE(white);
    memset(white->GetImageData().planes[0].data, 255, 8 * 4 * 4);
    auto* mipped = static_cast<MemoryTexture*>(white->GetTexture(&manager));
    ASSERT_NE(mipped, nullptr);
    // The image has one level, the texture three: 8 x 4, 4 x 2 and 2 x 1. Halving stops once the
    // shorter side is 1, so there is no 1 x 1 level.
    ASSERT_EQ(mipped->GetMipLevels(), 3u);
    // Averaging equal values changes nothing, so any byte other than 255 means that a level was
    // left unfilled or that the filter read outside its input.
    for (uint32_t l = 1; l < 3; ++l) {
        ImagePlane* p = mipped->GetStoragePlane(l, 0);
        for (uint64_t i = 0; i < p->dataSize; ++i)
            ASSERT_EQ(p->data[i], 255) << "level " << l;
    }
    // Three-byte images with generated mips are filtered in the texture's layout.
    Ptr<RawImage> grey =
        AdoptRef(RawImage::Create(ImageFormat_RGB8, 1, ImageSize{4, 4}, 0x002, nullptr, nullptr));
    ASSERT_TRUE(grey);
    memset(grey->GetImageData().planes[0].data, 200, size_t(grey->GetImageData().planes[0].dataSize));
    auto* greyTexture = static_cast<MemoryTexture*>(grey->GetTexture(&manager));
    ASSERT_NE(greyTexture, nullptr);
    // A 4 x 4 image halves to 2 x 2 and then 1 x 1, so level 2 is a single texel. Its alpha of 255
    // comes from the conversion to four bytes, as the source has no alpha.
    ImagePlane* last = greyTexture->GetStoragePlane(2, 0);
    EXPECT_EQ(std::vector<uint8_t>(last->data, last->data + 4), (std::vector<uint8_t>{200, 200, 200, 255}));
}

// Textures are first filled with 0 to 9, then the images change to 100 to 109 and ask for updates.
// Comparing a texel before and after the service pass shows when the refill happens.
TEST(TextureManager, ImageUpdatesAreQueuedAndRunOnTheServicePass) {
    MemoryTextureManager manager;
    std::vector<Ptr<RawImage>> images;
    for (int i = 0; i < 10; ++i) {
        // The manager is given as the image's update queue; Update() needs one to succeed.
        images.push_back(
            AdoptRef(RawImage::Create(ImageFormat_A8, 1, ImageSize{2, 2}, 0, nullptr, &manager)));
        ASSERT_TRUE(images.back());
        // The pixels must be written before GetTexture, because that call copies them into the
        // texture.
        memset(images.back()->GetImageData().planes[0].data, i, 4);
        ASSERT_NE(images.back()->GetTexture(&manager), nullptr);
    }
    for (int i = 0; i < 10; ++i) {
        memset(images[size_t(i)]->GetImageData().planes[0].data, 100 + i, 4);
        EXPECT_TRUE(images[size_t(i)]->Update());
    }
    EXPECT_EQ(manager.GetPendingUpdateCount(), 10u);
    // Ten entries exceed the capacity of 4 seen after the pass, so the queue has to grow without
    // dropping any.
    EXPECT_GE(manager.GetPendingUpdateCapacity(), 10u);
    // The queue holds the images: nothing is refilled until the render thread's pass.
    auto* texture = static_cast<MemoryTexture*>(images[3]->GetTexture(&manager));
    // The image already holds 103 here, while its texture keeps the 3 from its first fill.
    EXPECT_EQ(texture->GetStoragePlane(0, 0)->data[0], 3);
    manager.HandleRenderEvent(TextureEvent_BeginFrame);
    EXPECT_EQ(texture->GetStoragePlane(0, 0)->data[0], 103);
    EXPECT_EQ(manager.GetPendingUpdateCount(), 0u);
    // Running the pass also gives back the room gained for the ten entries.
    EXPECT_EQ(manager.GetPendingUpdateCapacity(), 4u);

    // Update commands run with the manager, in order with the images.
    struct Command : ImageUpdate {
        void Execute(TextureManager* m) override { ran = m; }
        TextureManager* ran = nullptr;
    };
    Ptr<Command> command = AdoptRef(new Command());
    EXPECT_TRUE(images[0]->QueueUpdate(command.Get(), nullptr, nullptr));
    // One reference is the test's own and one belongs to the queue, which keeps the command alive
    // until it has run. The pass drops the queue's share, so the count returns to 1.
    EXPECT_EQ(command->GetRefCount(), 2);
    manager.ServiceQueues();
    EXPECT_EQ(command->ran, &manager);
    EXPECT_EQ(command->GetRefCount(), 1);
}

TEST(TextureManager, MappingRecordsAndThePlaceholder) {
    struct CountingManager : MemoryTextureManager {
        // Counts the calls and leaves the work to the base class, so the test can tell a newly
        // created record from the reused default one.
        MappingRecord* CreateMapping() override {
            ++created;
            return MemoryTextureManager::CreateMapping();
        }
        int created = 0;
    } manager;
    Texture* placeholder = manager.GetPlaceholderTexture();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(manager.GetPlaceholderTexture(), placeholder);
    ImagePlane* p = static_cast<MemoryTexture*>(placeholder)->GetStoragePlane(0, 0);
    EXPECT_EQ(p->width, 16u);
    // Every byte is zero, alpha included, so drawing with the placeholder shows nothing under
    // ordinary alpha blending.
    for (uint64_t i = 0; i < p->dataSize; ++i)
        ASSERT_EQ(p->data[i], 0);

    Ptr<Texture> a = AdoptRef(manager.CreateTexture(ImageFormat_RGBA8, 2, ImageSize{4, 4}, 0x80, nullptr));
    Ptr<Texture> b = AdoptRef(manager.CreateTexture(ImageFormat_RGBA8, 1, ImageSize{4, 4}, 0x80, nullptr));
    ASSERT_TRUE(a && b);
    // A baseline, so that records created while the placeholder and the two textures were set up
    // do not affect the checks below.
    int before = manager.created;
    ImageData da, db;
    ASSERT_TRUE(a->Map(&da));
    EXPECT_EQ(da.levelCount, 2u);
    // One plane for each mapped level: two levels of a single-plane format give two.
    EXPECT_EQ(da.GetPlaneRefCount(), 2u);
    EXPECT_EQ(manager.created, before); // the default record was free
    ASSERT_TRUE(b->Map(&db, 0, 1));
    EXPECT_EQ(manager.created, before + 1); // the default one is taken
    ImagePlane level1;
    ASSERT_TRUE(da.GetPlane(1, &level1));
    EXPECT_EQ(level1.width, 2u);
    EXPECT_TRUE(b->Unmap());
    EXPECT_TRUE(a->Unmap());
    // The mapping ended with the call before, so a second Unmap must be refused. The apply count
    // below is one in total, with nothing added by the refused call.
    EXPECT_FALSE(a->Unmap());
    EXPECT_EQ(static_cast<MemoryTexture*>(a.Get())->applyCount, 1u);
    ASSERT_TRUE(b->Map(&db, 0, 1)); // the default record is free again
    EXPECT_EQ(manager.created, before + 1);
    b->Unmap();
}

// A render thread's queue: commands wait until the test's "render thread" runs them.
class TestRenderQueue : public ThreadCommandQueue {
public:
    // The list holds raw pointers, so a reference is taken for each entry before it becomes
    // visible to the other thread. RunOne gives that reference back.
    void PushThreadCommand(ThreadCommand* command) override {
        std::lock_guard<std::mutex> lock(mutex);
        command->AddRef();
        commands.push_back(command);
        ready.notify_all();
    }
    // Waits for one command and runs it.
    void RunOne() {
        ThreadCommand* command = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers a command pushed before the wait began, whose notification
            // would otherwise be missed, as well as spurious wake-ups.
            ready.wait(lock, [&] { return !commands.empty(); });
            command = commands.front();
            commands.erase(commands.begin());
        }
        // The lock is already released here. The mutex is not recursive, so a command that pushed
        // another one while it was held would deadlock. Release comes after Execute because it may
        // destroy the command.
        command->Execute();
        command->Release();
    }
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<ThreadCommand*> commands;
};

// The test's own thread plays the render thread: its id goes to the manager, and it runs the queue
// by hand while a second thread creates and later releases a texture.
TEST(TextureManager, OtherThreadsWaitForTheRenderThread) {
    TestRenderQueue queue;
    MemoryTextureManager manager(GetCurrentThreadId(), &queue);
    EXPECT_TRUE(manager.CanCreateTextureCurrentThread());
    // Both variables are written by the creator thread and read only after join, which orders the
    // accesses; no lock is needed.
    Texture* made = nullptr;
    bool otherCanCreate = true;
    std::thread creator([&] {
        otherCanCreate = manager.CanCreateTextureCurrentThread();
        made = manager.CreateTexture(ImageFormat_RGBA8, 1, ImageSize{4, 4}, 0x80, nullptr);
    });
    queue.RunOne(); // the service pass initialises the queued texture and wakes the creator
    // Must follow RunOne: the creator is blocked inside CreateTexture until the command has run,
    // so joining first would wait for ever.
    creator.join();
    EXPECT_FALSE(otherCanCreate);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetState(), Texture::kStateValid);
    // Initialised once, by the service pass, and not a second time when the creator woke up.
    EXPECT_EQ(static_cast<MemoryTexture*>(made)->initializeCount, 1u);

    // Released on another thread, its memory waits on the kill list for the render thread.
    std::thread releaser([&] { made->Release(); });
    releaser.join();
    EXPECT_EQ(manager.GetKillListSize(), 1u);
    // Called straight from the render thread, which is the one allowed to free the memory. The
    // list empties and killedCount shows that the texture was really freed.
    manager.ServiceQueues();
    EXPECT_EQ(manager.GetKillListSize(), 0u);
    EXPECT_EQ(manager.killedCount, 1u);
}

// The image and the kept pointer are declared outside the inner scope so that they outlive both
// managers. The checks walk through the states in turn: lost but refillable, lost for good,
// manager shut down, manager gone.
TEST(TextureManager, LossesAndShutdown) {
    Ptr<RawImage> image = FilledImage(ImageFormat_RGBA8, ImageSize{2, 2});
    Ptr<Texture> kept;
    {
        MemoryTextureManager manager;
        auto* texture = static_cast<MemoryTexture*>(image->GetTexture(&manager));
        ASSERT_NE(texture, nullptr);
        // Contents lost: refilled (initialised again) when next applied.
        texture->LoseTextureData();
        EXPECT_EQ(texture->GetState(), Texture::kStateLost);
        EXPECT_EQ(texture->GetStoragePlane(0, 0), nullptr);
        EXPECT_EQ(image->GetTexture(&manager), texture); // the image keeps it
        texture->ApplyTexture();
        EXPECT_EQ(texture->GetState(), Texture::kStateValid);
        // The first byte written by FilledImage is 1, so the contents came back from the image,
        // which still has its pixels.
        EXPECT_EQ(texture->GetStoragePlane(0, 0)->data[0], 1);
        EXPECT_EQ(texture->initializeCount, 2u);
        // Lost for good: the image draws with the placeholder.
        texture->LoseForGood();
        EXPECT_EQ(image->GetTexture(&manager), manager.GetPlaceholderTexture());
        // A texture moves to a second manager: the first is let go.
        MemoryTextureManager second;
        // The image is still tied to the first manager, so it drops that texture before it is
        // asked for one from the second.
        image->DetachTexture();
        Texture* other = image->GetTexture(&second);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetManager(), &second);
        // Takes a reference of its own. When shutdown makes the image let go, this one keeps the
        // texture alive for the checks after the scope.
        kept = other;
        second.ShutdownTextures();
        EXPECT_EQ(kept->GetState(), Texture::kStateManagerLost);
        EXPECT_EQ(image->GetTexture(), nullptr); // the image let it go
        EXPECT_EQ(kept->GetImage(), nullptr);
    }
    // The texture outlived its manager and sees none.
    EXPECT_EQ(kept->GetManager(), nullptr);
    ImageData data;
    // With no manager there is nothing to supply a map record, so Map must fail and not reach for
    // the destroyed one.
    EXPECT_FALSE(kept->Map(&data));
}

class TestSource : public ImageSource {
public:
    // The source lives on the stack, so the counters only record calls and never delete. The count
    // starts at 1 and must be back at 1 when nobody holds the source.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    ImageRect GetRect() const override { return {0, 0, 2, 2}; }
    void GetMatrix(Matrix2x4* out) const override { out->SetIdentity(); }
    bool IsSuitable(const ImageCreateParams&) const override { return true; }
    Image* CreateImage(const ImageCreateParams& params) override {
        return CreateImageFromSource(this, params);
    }
    uint32_t GetFormat() const override { return ImageFormat_RGBA8; }
    ImageSize GetSize() const override { return {2, 2}; }
    // Writes the same eight bytes to both rows of level 0, stepping by the destination's pitch.
    // Byte n of a row is n + 1, which is what the later checks on bytes 4 and 5 rely on.
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) override {
        ++decodes;
        ImagePlane p;
        if (!destination->GetPlane(0, &p) || !p.data)
            return false;
        uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (uint32_t y = 0; y < 2; ++y)
            converter(p.data + y * p.pitch, row, 8, nullptr, arg);
        return true;
    }
    int refs = 1;
    int decodes = 0;
};

TEST(TextureManager, ImagesFromSources) {
    TestSource source;
    // On the render thread: a texture made at once, filled from the source, in a texture image.
    MemoryTextureManager manager;
    ImageCreateArgs args;
    args.textureManager = &manager;
    Ptr<Image> direct = AdoptRef(CreateImageFromSource(&source, args));
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->GetImageType(), TextureImage::kImageType);
    auto* textureImage = static_cast<TextureImage*>(direct.Get());
    EXPECT_EQ(textureImage->GetUse() & 0x100, 0x100u);
    auto* texture = static_cast<MemoryTexture*>(textureImage->GetTexture(&manager));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetImage(), nullptr); // the source is not kept
    EXPECT_EQ(texture->GetStoragePlane(0, 0)->data[5], 6);
    EXPECT_EQ(textureImage->GetMipmapCount(), 1u);
    ImageData none;
    EXPECT_FALSE(textureImage->Decode(&none, CopyScanline, nullptr));
    // Creation is over and any reference taken on the source has been returned, so a caller may
    // drop its source straight after the call.
    EXPECT_EQ(source.refs, 1);

    // From another thread: a memory image that drops its pixels once its texture exists.
    TestRenderQueue queue;
    // An id other than the current thread's makes this thread a foreign one to the manager.
    // Nothing runs the queue, so a path that waited for the render thread would hang here.
    MemoryTextureManager remote(GetCurrentThreadId() + 1, &queue);
    args.textureManager = &remote;
    Ptr<Image> decoded = AdoptRef(CreateImageFromSource(&source, args));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->GetImageType(), RawImage::kImageType);
    auto* raw = static_cast<RawImage*>(decoded.Get());
    EXPECT_EQ(raw->GetUse() & 0x100, 0x100u);
    // The pixels are still present because no texture has been requested from this image yet.
    EXPECT_EQ(raw->GetImageData().planes[0].data[4], 5);
    EXPECT_EQ(raw->GetUpdateQueue(), &remote);
    EXPECT_FALSE(
        ImageSource::IsDecodeOnlyImageCompatible(&source, ImageCreateArgs{.textureManager = &manager}));
    EXPECT_TRUE(ImageSource::IsDecodeOnlyImageCompatible(&source, ImageCreateArgs{}));
}

TEST(ImageClasses, MatricesAndTextureCoordinates) {
    MemoryTextureManager manager;
    Ptr<RawImage> image = FilledImage(ImageFormat_RGBA8, ImageSize{64, 64});
    Matrix2x4 m;
    image->GetMatrix(&m);
    EXPECT_EQ(m.M[0][0], 1.0f);
    // The arguments run row by row, with the translation third in each row. It is stored in column
    // 3, so 10 and -6 are read back from M[0][3] and M[1][3].
    Matrix2x4 scale = Matrix2x4::FromAffine(2, 0, 10, 0, 4, -6);
    ASSERT_TRUE(image->SetMatrix(scale));
    image->GetMatrix(&m);
    EXPECT_FLOAT_EQ(m.M[0][0], 2.0f);
    EXPECT_FLOAT_EQ(m.M[1][1], 4.0f);
    EXPECT_FLOAT_EQ(m.M[0][3], 10.0f);
    EXPECT_FLOAT_EQ(m.M[1][3], -6.0f);

    // A fresh image, since the one above now carries a matrix that could affect the coordinates.
    Ptr<RawImage> plain = FilledImage(ImageFormat_RGBA8, ImageSize{64, 64});
    Ptr<ImageBase> sub = AdoptRef(plain->CreateSubImage(ImageRect{16, 8, 48, 40}, nullptr));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->GetImageType(), SubImage::kImageType);
    Matrix2x4 inverse;
    EXPECT_FALSE(sub->GetMatrixInverse(&inverse));
    Matrix2x4 uv;
    sub->GetUVMatrix(&uv, &manager);
    // The scale follows the parent's 64 pixels, not the 32 of the sub-image, because the texture
    // is the parent's. The offsets are the rectangle's corner: 16 / 64 = 0.25 and 8 / 64 = 0.125.
    EXPECT_FLOAT_EQ(uv.M[0][0], 1.0f / 64);
    EXPECT_FLOAT_EQ(uv.M[1][1], 1.0f / 64);
    EXPECT_FLOAT_EQ(uv.M[0][3], 0.25f);
    EXPECT_FLOAT_EQ(uv.M[1][3], 0.125f);
    EXPECT_FALSE(sub->Update()); // no queue of its own
    EXPECT_EQ(sub->GetTexture(&manager), plain->GetTexture(&manager));

    Ptr<RawImage> wide = FilledImage(ImageFormat_RGBA8, ImageSize{64, 32});
    // This matrix takes coordinates from 0 to 1, not pixels: (1, 1) must reach the far corner of
    // the texture even though the sides differ.
    wide->GetUVNormMatrix(&uv, &manager);
    PointF corner = uv.Transform(PointF{1, 1});
    EXPECT_FLOAT_EQ(corner.x, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    // Without a texture manager there is no texture: identity coordinates.
    Ptr<RawImage> lone = FilledImage(ImageFormat_RGBA8, ImageSize{8, 8});
    lone->GetUVMatrix(&uv, nullptr);
    // A scale by pixel size would give 1 / 8 here; 1 shows that the identity was used.
    EXPECT_FLOAT_EQ(uv.M[0][0], 1.0f);
}

} // namespace
