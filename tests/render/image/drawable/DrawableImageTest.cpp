// Drawable images through their queue: creation fills, the order of immediate and recorded
// commands, reads that flush, the page bound, discarding at shutdown, sources, and releases
// that defer deletion to the render thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/heap/Memory.h"
#include "kernel/thread/Thread.h"
#include "render/context/RenderContext.h"
#include "render/image/drawable/DrawableCommands.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "render/image/drawable/DrawableKernels.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/image/RawImage.h"
#include "support/fakes/FakeThreadCommandQueue.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Runs on the calling thread (a flush executes at once) and reports a texture manager.
class DirectQueue : public Test::FakeThreadCommandQueue {
public:
    // The manager is borrowed, so it must outlive the queue; Fixture declares it first for that
    // reason. The thread id is only reported, since this queue starts no thread.
    explicit DirectQueue(TextureManager* manager, uint32_t threadId = 0)
        : manager_(manager), threadId_(threadId) {
        direct = true;
    }
    // Resetting the whole struct first leaves every interface but the two set here at its default,
    // whatever the caller passed in.
    void GetRenderInterfaces(RenderInterfaces* out) override {
        *out = RenderInterfaces();
        out->textureManager = manager_;
        out->renderThreadId = threadId_;
    }

private:
    TextureManager* manager_;
    uint32_t threadId_;
};

// A render thread of its own; Hold keeps pushed commands waiting until Resume.
class RenderThreadQueue : public ThreadCommandQueue {
public:
    // Returns only once Loop has published its thread id, so later reads of threadId_ need no
    // lock. The thread starts in the body, not the initializer list: thread_ is declared before
    // the mutex and condition variable, and Loop would otherwise use them before they are
    // constructed.
    explicit RenderThreadQueue(TextureManager* manager) : manager_(manager) {
        thread_ = std::thread([this] { Loop(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return threadId_ != 0; });
    }
    // Commands still pending are run, not dropped, because Loop returns only when stop_ is set and
    // the deque is empty. Images released at the end of a test rely on this: they are declared
    // after the queue, so the deletions they push arrive before this destructor runs.
    ~RenderThreadQueue() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            held_ = false;
        }
        changed_.notify_all();
        thread_.join();
    }
    void PushThreadCommand(ThreadCommand* command) override {
        // The queue takes its own reference before the command becomes visible to the thread,
        // which may run and release it as soon as the lock is dropped. Loop gives this reference
        // back.
        command->AddRef();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(command);
        }
        changed_.notify_all();
    }
    void GetRenderInterfaces(RenderInterfaces* out) override {
        *out = RenderInterfaces();
        out->textureManager = manager_;
        out->renderThreadId = threadId_;
    }
    // Stops Loop from taking the next command; one already running carries on. No wake-up is
    // needed, as this can only make the wait condition false.
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    // Lets the thread run and waits until it has run everything pushed so far.
    void ResumeAndDrain() {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
        // An empty deque is not enough: Loop pops a command before running it, so busy_ covers the
        // one in progress. Calling this from inside a command would wait forever, since busy_ is
        // cleared only after that command returns.
        changed_.wait(lock, [this] { return pending_.empty() && !busy_; });
    }
    // Leaves out a command that Loop has already popped, so the count is steady only while the
    // queue is held or drained.
    size_t PendingCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pending_.size();
    }
    uint32_t ThreadId() const { return threadId_; }
    int executed = 0;

private:
    // Holds the mutex except while a command runs. Commands run one at a time in the order they
    // were pushed.
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Also the start signal for the constructor, which waits for a value other than 0.
        threadId_ = GetCurrentThreadId();
        changed_.notify_all();
        for (;;) {
            // A stop request opens this wait even when the queue is held, so the destructor cannot
            // hang on held commands.
            changed_.wait(lock, [this] { return stop_ || (!held_ && !pending_.empty()); });
            if (pending_.empty() && stop_)
                return;
            ThreadCommand* command = pending_.front();
            pending_.pop_front();
            // Set before the unlock, so ResumeAndDrain never sees an empty deque with the popped
            // command unaccounted for.
            busy_ = true;
            // The command must run unlocked: the mutex is not recursive, so a command that pushed
            // another one would deadlock, and other threads could not push meanwhile.
            lock.unlock();
            command->Execute();
            // Released before busy_ is cleared, so anything destroyed with the command is gone by
            // the time ResumeAndDrain returns.
            command->Release();
            lock.lock();
            busy_ = false;
            ++executed;
            changed_.notify_all();
        }
    }

    TextureManager* manager_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ThreadCommand*> pending_;
    uint32_t threadId_ = 0;
    bool held_ = false;
    bool busy_ = false;
    bool stop_ = false;
};

// Member order matters: the context uses the queue and the queue points at the manager, so they
// are destroyed in reverse. The destructor body shuts the context down while all three still
// exist; images a test declares after the fixture are released before that.
struct Fixture {
    MemoryTextureManager manager;
    DirectQueue queue{&manager};
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    ~Fixture() { context->Shutdown(true); }
    Ptr<DrawableImage> Make(uint32_t w, uint32_t h, bool transparent, uint32_t fill) {
        return AdoptRef(
            DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{w, h}, transparent, fill));
    }
};

// Row by row from the top left, the same order in which the tests build their expected pixels.
std::vector<uint32_t> ReadAll(DrawableImage* image) {
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < image->GetSize().height; ++y)
        for (uint32_t x = 0; x < image->GetSize().width; ++x)
            out.push_back(image->GetPixel32(int32_t(x), int32_t(y)));
    return out;
}

} // namespace

TEST(DrawableImage, CreationFillsAndForcesAlphaOnOpaque) {
    Fixture f;
    Ptr<DrawableImage> opaque = f.Make(4, 3, false, 0x10203040);
    Ptr<DrawableImage> clear = f.Make(4, 3, true, 0x10203040);
    ASSERT_TRUE(opaque && clear);
    EXPECT_EQ(opaque->GetImageType(), 6);
    // The fill's alpha of 0x10 becomes 0xFF on the opaque image, while the transparent one below
    // keeps it.
    EXPECT_EQ(opaque->GetPixel32(3, 2), 0xFF203040u);
    EXPECT_EQ(clear->GetPixel32(0, 0), 0x10203040u);
    EXPECT_EQ(clear->GetPixel(0, 0), 0x00203040u);
    // The image is 4 wide, so x = 4 is the first column outside; reads outside give 0 rather than
    // the fill.
    EXPECT_EQ(clear->GetPixel32(4, 0), 0u);
    EXPECT_EQ(clear->GetPixel32(0, -1), 0u);
    ImageData unused;
    EXPECT_FALSE(clear->Map(&unused, 0, 1));
    EXPECT_FALSE(clear->Decode(&unused, CopyScanline, nullptr));
}

// The same operations applied through the image (some at once, some recorded and flushed by
// the reads between them) and straight through the kernels on a plain copy give equal pixels.
TEST(DrawableImage, ImmediateAndRecordedCommandsKeepTheirOrder) {
    Fixture f;
    Ptr<DrawableImage> a = f.Make(8, 8, true, 0xFF000000);
    Ptr<DrawableImage> b = f.Make(8, 8, true, 0x80FF0000);
    std::vector<uint8_t> bytes(8 * 8 * 4);
    ImageData data;
    data.format = ImageFormat_RGBA8;
    data.plane = ImagePlane{8, 8, 32, bytes.size(), bytes.data()};
    // refB only starts as a copy of ref; it is pointed at its own pixels once dataB is set up
    // below.
    DrawableSurface ref(&data, 8, 8, true), refB = ref;
    std::vector<uint8_t> bytesB(8 * 8 * 4);
    ImageData dataB;
    dataB.format = ImageFormat_RGBA8;
    dataB.plane = ImagePlane{8, 8, 32, bytesB.size(), bytesB.data()};
    refB = DrawableSurface(&dataB, 8, 8, true);
    DrawableKernels::Fill(ref, 0xFF000000);
    DrawableKernels::Fill(refB, 0x80FF0000);

    a->FillRect({1, 1, 5, 5}, 0xFF00FF00);
    DrawableKernels::FillRect(ref, {1, 1, 5, 5}, 0xFF00FF00);
    EXPECT_EQ(a->GetPixel32(1, 1), 0xFF00FF00u); // a read flushes what was recorded
    a->SetPixel32(2, 2, 0xFF0000FF);             // now mapped: runs at once
    DrawableKernels::SetPixel(ref, 2, 2, 0xFF0000FF, true);
    // Lands on columns and rows 3 to 6 and so overlaps the green fill, which covers 1 to 4.
    // Running the two in the other order would change the pixels at 3 and 4, which the final
    // comparison would show.
    a->CopyPixels(b.Get(), {0, 0, 4, 4}, {3, 3}, nullptr, nullptr, true);
    DrawableKernels::CopyPixels(ref, refB, {0, 0, 4, 4}, {3, 3}, nullptr, {0, 0}, true);
    a->Scroll(-1, 1);
    DrawableKernels::Scroll(ref, -1, 1);
    a->FloodFill(7, 0, 0xFF123456);
    DrawableKernels::FloodFill(ref, 7, 0, 0xFF123456);
    const float cx[8] = {0.5f, 1, 1, 1, 0, 0, 0.25f, 0};
    a->ColorTransform({0, 0, 4, 8}, cx);
    DrawableKernels::ColorTransform(ref, {0, 0, 4, 8}, cx);

    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            expected.push_back(ref.Get(x, y));
    EXPECT_EQ(ReadAll(a.Get()), expected);
}

TEST(DrawableImage, ReadOperationsReturnTheirResults) {
    Fixture f;
    Ptr<DrawableImage> img = f.Make(6, 4, true, 0);
    // The right and bottom edges are exclusive: columns 2 and 3, rows 1 and 2, so 4 of the 24
    // pixels are filled.
    img->FillRect({2, 1, 4, 3}, 0xFF00FF00);
    EXPECT_EQ(img->GetColorBoundsRect(0xFFFFFFFF, 0xFF00FF00, true), (DrawableRect{2, 1, 4, 3}));
    uint32_t counts[1024];
    img->Histogram(nullptr, counts);
    // Four tables of 256 counts, alpha last from index 768: the 4 filled pixels have alpha 255 and
    // the other 20 have alpha 0.
    EXPECT_EQ(counts[768 + 255], 4u);
    EXPECT_EQ(counts[768], 20u);
    // One pixel inside the fill: its alpha of 255 meets the threshold of 0xFF, so equality counts
    // as a hit. The next rectangle covers only clear columns, which miss even a threshold of 1.
    EXPECT_TRUE(img->HitTest({0, 0}, {3, 2, 4, 3}, 0xFF));
    EXPECT_FALSE(img->HitTest({0, 0}, {0, 0, 2, 4}, 1));
    uint32_t n =
        img->Threshold(img.Get(), {0, 0, 6, 4}, {0, 0}, 4, 0xFF000000, 0xFFFF0000, 0xFF000000, false);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(img->GetPixel32(3, 2), 0xFFFF0000u);
    // 24 is the image's whole pixel count, so a single call has to reach every pixel, as the loop
    // below checks.
    int32_t seed = img->PixelDissolve(img.Get(), {0, 0, 6, 4}, {0, 0}, 0, 24, 0xFFFFFFFF);
    EXPECT_NE(seed, 0);
    for (uint32_t p : ReadAll(img.Get()))
        EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST(DrawableImage, SourcesAreReadFromRawAndDrawableImages) {
    Fixture f;
    RawImage* raw = RawImage::Create(ImageFormat_RGBA8, ImageSize{2, 2}, 0, nullptr, nullptr);
    ASSERT_TRUE(raw);
    ImagePlane& plane = raw->GetImageData().plane;
    // Each pixel encodes its own position, x in green and y in blue, so (1, 1) reads 0xFF000101
    // and a misplaced pixel would show.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            ImageData::SetPixel(raw->GetImageData(), plane.data + y * plane.pitch, x,
                                0xFF000000u | (x << 8) | y);
    Ptr<DrawableImage> fromRaw = AdoptRef(DrawableImage::Create(f.context.Get(), true, raw));
    EXPECT_EQ(fromRaw->GetPixel32(1, 1), 0xFF000101u);
    fromRaw->SetPixel32(0, 0, 0xFFABCDEF); // writes go to the image's own texture, not the source
    EXPECT_EQ(fromRaw->GetPixel32(0, 0), 0xFFABCDEFu);
    uint32_t rawPixel = 0;
    ImageData::GetPixel(raw->GetImageData(), &rawPixel, plane.data, 0);
    EXPECT_EQ(rawPixel, 0xFF000000u);

    Ptr<DrawableImage> dest = f.Make(4, 4, true, 0);
    // The source's (1, 1) ends up at (3, 3), clear of the single pixel copied to (0, 0) next.
    dest->CopyPixels(raw, {0, 0, 2, 2}, {2, 2}, nullptr, nullptr, false);
    dest->CopyPixels(fromRaw.Get(), {0, 0, 1, 1}, {0, 0}, nullptr, nullptr, false);
    EXPECT_EQ(dest->GetPixel32(3, 3), 0xFF000101u);
    EXPECT_EQ(dest->GetPixel32(0, 0), 0xFFABCDEFu);
    Ptr<DrawableImage> diff = f.Make(4, 4, true, 0);
    diff->Compare(dest.Get(), dest.Get());
    // Equal pixels give opaque black here, which differs from the clear fill the image was created
    // with, so the comparison did write.
    EXPECT_EQ(diff->GetPixel32(3, 3), 0xFF000000u);
    raw->Release();
}

// A source of 3-byte pixels (as a JPEG tag decodes) reaches the image's 4-byte texture pixel by
// pixel, not byte for byte.
TEST(DrawableImage, ThreeBytePixelSourcesAreConverted) {
    Fixture f;
    const uint32_t w = 3, h = 2;
    RawImage* raw = RawImage::Create(ImageFormat_RGB8, ImageSize{w, h}, 0, nullptr, nullptr);
    ASSERT_TRUE(raw);
    ImagePlane& plane = raw->GetImageData().plane;
    // Distinct for each pixel and without carries between channels: (2, 1) gives 0x102030 +
    // 0x020406 + 0x300000 = 0x422436.
    auto colour = [](uint32_t x, uint32_t y) { return 0x102030u + x * 0x010203u + y * 0x300000u; };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows are stepped by the pitch, not by w * 3, as a row may be padded.
            uint8_t* p = plane.data + y * plane.pitch + x * 3;
            const uint32_t c = colour(x, y);
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
        }
    Ptr<DrawableImage> image = AdoptRef(DrawableImage::Create(f.context.Get(), false, raw));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(image->GetPixel32(int32_t(x), int32_t(y)), 0xFF000000u | colour(x, y)) << x << "," << y;
    raw->Release();
}

TEST(DrawableImage, PagesStayBoundedBetweenCaptures) {
    MemoryTextureManager manager;
    RenderThreadQueue queue(&manager);
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    Ptr<DrawableImage> img =
        AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{16, 16}, true, 0));
    // Unmapped and never captured: every command is recorded, four times the flush bound.
    const int32_t count = int32_t(4 * DrawableImageQueue::kFlushPendingCommands);
    // Each fill covers one full column, and the column repeats every 16 commands, so only the last
    // 16 fills stay visible.
    for (int32_t i = 0; i < count; ++i)
        img->FillRect({i % 16, 0, i % 16 + 1, 16}, 0xFF000000u | uint32_t(i));
    // The pages of at most the bound's commands (and the one past it) remain.
    const uint32_t perPage = DrawableCommandPage::kSpace / FillRectCommand(img.Get(), {}, 0).GetSize();
    EXPECT_LE(context->GetQueue()->GetFillingPageCount(),
              (DrawableImageQueue::kFlushPendingCommands + 1) / perPage + 2);
    EXPECT_LE(context->GetQueue()->GetFreePageCount(), DrawableImageQueue::kMaxFreePages);
    // These two values hold only if the command count is a multiple of 16, so that the last fill
    // falls on column 15 and the one 15 before it on column 0. Changing the flush bound can break
    // this.
    EXPECT_EQ(img->GetPixel32(15, 3), 0xFF000000u | uint32_t(count - 1));
    EXPECT_EQ(img->GetPixel32(0, 3), 0xFF000000u | uint32_t(count - 16));
    context->Shutdown(true);
}

TEST(DrawableImage, ReadAfterRecordedWriteOnTheRenderThread) {
    MemoryTextureManager manager;
    RenderThreadQueue queue(&manager);
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    Ptr<DrawableImage> img =
        AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{8, 8}, false, 0xFF0000FF));
    // The colour has no alpha, but the image is opaque, so the read below gives 0xFF in its place.
    img->FillRect({0, 0, 8, 8}, 0x00FF0000);
    EXPECT_EQ(img->GetPixel32(5, 5), 0xFFFF0000u);
    context->OnCapture();
    img->SetPixel32(1, 1, 0xFF00FF00);
    context->OnCapture(); // closes the page; the render thread's capture pass runs it
    // Called directly on the test's thread, standing in for the render side's capture pass.
    context->OnNextCapture(nullptr);
    EXPECT_EQ(img->GetPixel32(1, 1), 0xFF00FF00u);
    context->Shutdown(true);
}

TEST(DrawableImage, ShutdownWithoutWaitDiscardsRecordedCommands) {
    MemoryTextureManager manager;
    RenderThreadQueue queue(&manager);
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    Ptr<DrawableImage> img =
        AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{4, 4}, true, 0x11111111));
    // Makes the creation fill run now, so that the shutdown has only the scroll and the later fill
    // to discard.
    EXPECT_EQ(img->GetPixel32(0, 0), 0x11111111u);
    // The upload after the read unmapped the image: both commands are recorded, holding it.
    img->Scroll(1, 0);
    img->FillRect({0, 0, 4, 4}, 0x22222222);
    EXPECT_EQ(img->GetRefCount(), 4); // the owner, scroll (destination and source), fill
    context->Shutdown(false);
    // Discarding the commands also drops the three references they held.
    EXPECT_EQ(img->GetRefCount(), 1);
    EXPECT_EQ(img->GetPixel32(0, 0), 0x11111111u); // neither ran
}

TEST(DrawableImage, LastReleaseOffTheRenderThreadDeletesThere) {
    MemoryTextureManager manager;
    RenderThreadQueue queue(&manager);
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    // A plain pointer rather than a Ptr, so the test can give up the last reference by hand and
    // still look at the image.
    DrawableImage* img =
        DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{4, 4}, true, 0x11111111);
    EXPECT_EQ(img->GetPixel32(0, 0), 0x11111111u);
    context->Shutdown(true);
    // Must come before the release: otherwise the thread could delete the image before the checks
    // below read it.
    queue.Hold();
    img->Release();
    // Still alive: its deletion waits on the render thread.
    EXPECT_EQ(queue.PendingCount(), 1u);
    EXPECT_EQ(img->GetRefCount(), 0);
    // The image is deleted in here, so from now on only the queue may be examined.
    queue.ResumeAndDrain();
    EXPECT_EQ(queue.PendingCount(), 0u);
}

// Followed through the movie's render context: a capture closes the filling pages and raises
// the change flag; the render side's capture pass runs them; shutdown without wait discards.
TEST(DrawableImage, FollowsTheMovieContextsCapturesAndShutdown) {
    MemoryTextureManager manager;
    RenderThreadQueue queue(&manager);
    // Declared before the image context that points to it, so it is destroyed after that context.
    Context movie(GetGlobalHeap());
    ASSERT_TRUE(movie.IsValid());
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(&movie, &queue));
    Ptr<DrawableImage> img =
        AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{4, 4}, true, 0x11111111));
    movie.Capture();
    // The creation was recorded in a filling page; the capture moves that page to the ready ones,
    // where it waits for the render side.
    EXPECT_EQ(context->GetQueue()->GetFillingPageCount(), 0u);
    EXPECT_EQ(context->GetQueue()->GetReadyPageCount(), 1u);
    img->FillRect({0, 0, 2, 2}, 0x22222222);
    EXPECT_TRUE(movie.HasChanges());
    EXPECT_EQ(img->GetPixel32(1, 1), 0x22222222u); // the read runs the fill and everything before it
    EXPECT_EQ(img->GetPixel32(2, 2), 0x11111111u);
    img->Scroll(1, 1);
    // The shutdown goes through the movie's context, not the image context, and must still reach
    // the recorded scroll and drop both references it holds on the image.
    movie.ShutdownRendering(false);
    EXPECT_EQ(img->GetRefCount(), 1);
    EXPECT_EQ(img->GetPixel32(3, 3), 0x11111111u); // the scroll was discarded
}
