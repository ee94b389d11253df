// Image base defaults: rectangle from size, texture detach on loss, update hand-off, and the
// default state of a mapped image description.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "render/image/ImageBase.h"
#include "render/image/ImageData.h"
#include "render/image/ImageUpdateQueue.h"
#include "render/image/texture/Texture.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// An image whose reference count is kept but never deletes it, so it can live on the stack. It
// supplies a type, a matrix and a size, and leaves the rectangle, the texture link and the choice
// of update queue to ImageBase, which is what the tests exercise.
class BaseTestImage : public ImageBase {
public:
    BaseTestImage(uint32_t w, uint32_t h, ImageUpdateQueue* queue = nullptr,
                  ImageUpdateQueue* manager = nullptr)
        : ImageBase(queue, manager), width(w), height(h) {}
    ~BaseTestImage() override = default;
    void AddRef() override { refs.fetch_add(1); }
    void Release() override { refs.fetch_sub(1); } // lives on the test's stack
    int32_t GetImageType() const override { return 1; }
    void GetMatrix(Matrix2x4* out) const override { out->SetIdentity(); }
    ImageSize GetSize() const override { return {width, height}; }
    uint32_t width, height;
    // Starts at 1 for the test itself; a count other than 1 at the end would show a reference
    // taken and not returned.
    std::atomic<int> refs{1};
};

// A subclass whose size operation reports something else: the base rectangle must follow it.
class HalfSizeImage : public BaseTestImage {
public:
    using BaseTestImage::BaseTestImage;
    ImageSize GetSize() const override { return {width / 2, height / 2}; }
};

// The destruction counter lives outside the texture, so it can be read once the texture is gone,
// and it must outlive it. The lost counter is a member and can be read only while somebody still
// holds a reference.
class BaseTestTexture : public Texture {
public:
    explicit BaseTestTexture(std::atomic<int>* destroyedCount) : destroyed(destroyedCount) {}
    ~BaseTestTexture() override { destroyed->fetch_add(1); }
    void ImageLost() override { lost.fetch_add(1); }
    std::atomic<int>* destroyed;
    std::atomic<int> lost{0};
};

// Notes each hand-off in order instead of carrying it out. It stores plain pointers and takes no
// references, so the recorded addresses are for comparison.
class RecordingUpdateQueue : public ImageUpdateQueue {
public:
    struct Call {
        // 1 marks a call to QueueUpdate, 2 a call to QueueImageUpdate.
        int op;
        void* first;
        void* arg1;
        void* arg2;
    };
    void QueueUpdate(ImageUpdate* update, void* arg1, void* arg2) override {
        calls.push_back({1, update, arg1, arg2});
    }
    void QueueImageUpdate(Image* image, void* arg1, void* arg2) override {
        // The address is stored as that of the Image base, so a check against it has to convert to
        // Image* first.
        calls.push_back({2, image, arg1, arg2});
    }
    std::vector<Call> calls;
};

TEST(ImageBase, RectangleComesFromTheImagesOwnSize) {
    BaseTestImage plain(300, 200);
    ImageRect r = plain.GetRect();
    EXPECT_EQ(r.x1, 0u);
    EXPECT_EQ(r.y1, 0u);
    EXPECT_EQ(r.x2, 300u);
    EXPECT_EQ(r.y2, 200u);

    HalfSizeImage half(300, 200);
    const Image& asImage = half; // through the interface, as holders call it
    // The base builds the rectangle from the overridden GetSize rather than from the stored width
    // and height: 300 / 2 = 150 and 200 / 2 = 100.
    r = asImage.GetRect();
    EXPECT_EQ(r.x2, 150u);
    EXPECT_EQ(r.y2, 100u);
}

TEST(ImageBase, TextureLostDetachesOnlyForReasonZero) {
    std::atomic<int> destroyed{0};
    BaseTestImage image(4, 4);
    auto* texture = new BaseTestTexture(&destroyed);
    image.SetTexture(texture);
    // One reference from creation and one taken by the image.
    EXPECT_EQ(texture->GetRefCount(), 2);
    texture->Release(); // the image holds the only reference now

    // Any reason but 0 leaves the link alone. Reading the texture here is valid because the image
    // still holds it.
    for (uint32_t reason : {1u, 2u, 0xFFFFFFFFu}) {
        image.TextureLost(reason, nullptr, nullptr);
        EXPECT_EQ(image.GetTexture(), texture) << reason;
        EXPECT_EQ(texture->lost.load(), 0) << reason;
    }

    // Detaching releases the last reference and destroys the texture, so from here on just the
    // outside counter may be read, not the texture.
    image.TextureLost(ImageBase::kTextureLostDetach, nullptr, nullptr);
    EXPECT_EQ(image.GetTexture(), nullptr);
    EXPECT_EQ(destroyed.load(), 1);

    // A second loss, and a loss on an image that never had a texture, find nothing.
    image.TextureLost(0, nullptr, nullptr);
    BaseTestImage bare(1, 1);
    bare.TextureLost(0, nullptr, nullptr);
    EXPECT_EQ(bare.GetTexture(), nullptr);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ImageBase, DetachTellsTheTextureAndImageDeathDetaches) {
    std::atomic<int> destroyed{0};
    // The test keeps a reference of its own, so the lost counter stays readable after the image
    // lets go.
    Ptr<BaseTestTexture> texture = AdoptRef(new BaseTestTexture(&destroyed));
    {
        BaseTestImage image(4, 4);
        image.SetTexture(texture.Get());
        // Attaching the same texture again must not count as a loss or take another reference: the
        // count stays at 2, not 3.
        image.SetTexture(texture.Get()); // re-attaching keeps the link
        EXPECT_EQ(texture->lost.load(), 0);
        EXPECT_EQ(texture->GetRefCount(), 2);
        image.TextureLost(0, nullptr, nullptr);
        EXPECT_EQ(texture->lost.load(), 1);
        EXPECT_EQ(texture->GetRefCount(), 1);
        // Attached once more so that the image's destructor, at the end of this block, has a
        // texture to detach.
        image.SetTexture(texture.Get());
    }
    // The dying image let go of its texture rather than leave it pointing at freed memory.
    EXPECT_EQ(texture->lost.load(), 2);
    EXPECT_EQ(texture->GetRefCount(), 1);
    EXPECT_EQ(destroyed.load(), 0);
}

TEST(ImageBase, ConcurrentDetachesReleaseTheTextureOnce) {
    std::atomic<int> destroyed{0};
    for (int round = 0; round < 50; ++round) {
        BaseTestImage image(2, 2);
        auto* texture = new BaseTestTexture(&destroyed);
        image.SetTexture(texture);
        // Leaves the image with the sole reference, so whichever thread detaches the texture also
        // destroys it.
        texture->Release();
        std::thread a([&] { image.TextureLost(0, nullptr, nullptr); });
        std::thread b([&] { image.TextureLost(0, nullptr, nullptr); });
        // Both threads must be finished before the counter is read and before the image they use
        // goes out of scope.
        a.join();
        b.join();
        // One destruction per round: 1 after round 0, 50 after round 49. A detach that released
        // nothing would leave the count short; one that released twice would touch a destroyed
        // texture.
        EXPECT_EQ(destroyed.load(), round + 1);
    }
}

TEST(ImageBase, UpdatesGoToTheUpdateQueue) {
    RecordingUpdateQueue given, manager;
    // Only the addresses of a and b are used, as two distinguishable arguments.
    int a = 0, b = 0;
    Ptr<ImageUpdate> update = AdoptRef(new ImageUpdate);

    // The creation's own queue wins over the texture manager's.
    BaseTestImage image(8, 8, &given, &manager);
    EXPECT_EQ(image.GetUpdateQueue(), &given);
    EXPECT_TRUE(image.QueueUpdate(update.Get(), &a, &b));
    // The arguments are swapped against the call above, so a mix-up between the two paths or
    // between arg1 and arg2 would show.
    EXPECT_TRUE(image.QueueImageUpdate(update.Get(), &b, &a));
    ASSERT_EQ(given.calls.size(), 2u);
    EXPECT_EQ(given.calls[0].op, 1);
    EXPECT_EQ(given.calls[0].first, update.Get());
    EXPECT_EQ(given.calls[0].arg1, &a);
    EXPECT_EQ(given.calls[0].arg2, &b);
    EXPECT_EQ(given.calls[1].op, 2);
    EXPECT_EQ(given.calls[1].first, static_cast<Image*>(&image)); // the image replaces the argument
    EXPECT_EQ(given.calls[1].arg1, &b);
    EXPECT_EQ(given.calls[1].arg2, &a);
    EXPECT_TRUE(manager.calls.empty());

    // Without a queue of its own the image falls back to the manager's.
    BaseTestImage managed(8, 8, nullptr, &manager);
    EXPECT_EQ(managed.GetUpdateQueue(), &manager);
    EXPECT_TRUE(managed.QueueUpdate(update.Get(), nullptr, nullptr));
    EXPECT_EQ(manager.calls.size(), 1u);
}

TEST(ImageBase, UpdatesWithoutAQueueAnswerFalse) {
    BaseTestImage image(8, 8);
    Ptr<ImageUpdate> update = AdoptRef(new ImageUpdate);
    EXPECT_EQ(image.GetUpdateQueue(), nullptr);
    EXPECT_FALSE(image.QueueUpdate(update.Get(), nullptr, nullptr));
    // A null update gets the same answer: with no queue there is nobody to hand it to.
    EXPECT_FALSE(image.QueueImageUpdate(nullptr, nullptr, nullptr));
    // A refused update must leave both counts at 1, so the caller still owns exactly what it had.
    EXPECT_EQ(update->GetRefCount(), 1);
    EXPECT_EQ(image.refs.load(), 1);
}

TEST(ImageData, StartsWithOneEmptyInlinePlane) {
    ImageData data;
    EXPECT_EQ(data.format, 0);
    EXPECT_EQ(data.use, 0u);
    EXPECT_EQ(data.flags, 0);
    EXPECT_EQ(data.levelCount, 0);
    EXPECT_EQ(data.GetPlaneCount(), 1u);
    // With a single plane the pointer refers to the record's own inline plane, so a default record
    // needs no separate plane array.
    EXPECT_EQ(data.planes, &data.plane);
    EXPECT_FALSE(data.palette);
    const ImagePlane* p = data.GetPlane(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 0u);
    EXPECT_EQ(p->height, 0u);
    EXPECT_EQ(p->pitch, 0u);
    EXPECT_EQ(p->dataSize, 0u);
    EXPECT_EQ(p->data, nullptr);
    // An index at or past the plane count answers null rather than an address beyond the planes.
    EXPECT_EQ(data.GetPlane(1), nullptr);
}

TEST(ImageData, SeparatePlanesAreFreedAndClearRestoresDefaults) {
    ImageData data;
    data.format = 0x1000 | 66;
    // The stored code carries the extra bit 0x1000, and GetFormat masks it off to give 66.
    EXPECT_EQ(data.GetFormat(), 66);
    ASSERT_TRUE(data.SetPlaneCount(3));
    EXPECT_EQ(data.GetPlaneCount(), 3u);
    EXPECT_NE(data.planes, &data.plane);
    // The flag tells planes held outside the record from the inline one, and so whether there is
    // an array to free.
    EXPECT_TRUE(data.flags & ImageData::kFlagSeparatePlanes);
    ASSERT_NE(data.GetPlane(2), nullptr);
    EXPECT_EQ(data.GetPlane(2)->width, 0u);
    EXPECT_EQ(data.GetPlane(3), nullptr);

    EXPECT_FALSE(data.SetPlaneCount(0));
    // 0x10000 is 65536, one more than 16 bits can hold; it must be refused rather than cut down to
    // 0.
    EXPECT_FALSE(data.SetPlaneCount(0x10000));
    EXPECT_EQ(data.GetPlaneCount(), 3u); // a refused count leaves the record alone

    // Going back to one plane drops the separate array, returns to the inline plane and clears the
    // flag.
    ASSERT_TRUE(data.SetPlaneCount(1));
    EXPECT_EQ(data.planes, &data.plane);
    EXPECT_FALSE(data.flags & ImageData::kFlagSeparatePlanes);

    ASSERT_TRUE(data.SetPlaneCount(4));
    data.palette = AdoptRef(new ImagePalette);
    data.levelCount = 2;
    // Clear has to undo each change at once: the separate planes, the palette reference, the level
    // count and the format set at the top.
    data.Clear();
    EXPECT_EQ(data.format, 0);
    EXPECT_EQ(data.flags, 0);
    EXPECT_EQ(data.levelCount, 0);
    EXPECT_EQ(data.GetPlaneCount(), 1u);
    EXPECT_EQ(data.planes, &data.plane);
    EXPECT_FALSE(data.palette);
    // The destructor of a record with separate planes runs under the leak checks of the heap.
    ImageData other;
    ASSERT_TRUE(other.SetPlaneCount(2));
}

} // namespace
