// The HAL base over a recording device half: the status protocol of frames, scenes and resets,
// display parameters, drawable-command classes, render entry lists, user data and the cached
// device switch.
#include <gtest/gtest.h>

#include <cmath>

#include "render/hal/HAL.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Counts the calls that get through to the device half, so a test can tell a switch that was
// passed on from one the base held back as unchanged.
class SwitchCountingHAL : public Rediduduv::Test::RecordingHAL {
public:
    void applyDeviceSwitchImpl(bool on) override {
        ++switches;
        last = on;
    }
    int switches = 0;
    bool last = false;
};

// Keeps a copy of the last parameters handed over and the number of deliveries. It is reference
// counted, which lets the test see when the HAL lets go of it.
class HandlerRecorder : public DisplayParamsHandler {
public:
    void SetDisplayParams(const HALDisplayParams& params) override {
        received = params;
        ++calls;
    }
    HALDisplayParams received;
    int calls = 0;
};

} // namespace

TEST(HALBase, FollowsTheStatusProtocol) {
    Ptr<Rediduduv::Test::RecordingHAL> hal;
    hal.Adopt(new Rediduduv::Test::RecordingHAL());
    EXPECT_FALSE(hal->IsInitialized());
    // Before InitHAL both a frame and a reset are refused, and a refusal must not leave a state
    // behind that upsets the initialization below.
    EXPECT_FALSE(hal->BeginFrame());
    EXPECT_FALSE(hal->PrepareForReset());

    HALInitParams params;
    // Set for the CheckFilterSupport call below, which must then answer false.
    params.ConfigFlags = HAL::kConfigNoFilters;
    ASSERT_TRUE(hal->InitHAL(params));
    EXPECT_TRUE(hal->IsInitialized());
    EXPECT_NE(hal->GetRenderThreadId(), 0u); // the caller's when none is given
    EXPECT_FALSE(hal->CheckFilterSupport(nullptr, 0));

    EXPECT_FALSE(hal->EndScene()); // no scene open
    ASSERT_TRUE(hal->BeginFrame());
    ASSERT_TRUE(hal->BeginScene());
    // The deferred list is refused while the scene is open and accepted right after EndScene,
    // although the frame is still running.
    EXPECT_FALSE(hal->ExecuteDeferredCommandList()); // not inside a scene
    EXPECT_TRUE(hal->EndScene());
    EXPECT_TRUE(hal->ExecuteDeferredCommandList());
    hal->EndFrame();
    EXPECT_FALSE(hal->checkState(HAL::kStatusInFrame));

    // Runs between frames. From here until RestoreAfterReset succeeds, BeginFrame answers false.
    ASSERT_TRUE(hal->PrepareForReset());
    EXPECT_FALSE(hal->BeginFrame()); // no frame while device objects are gone
    ASSERT_TRUE(hal->RestoreAfterReset());
    EXPECT_TRUE(hal->BeginFrame());
    hal->EndFrame();

    // Shutdown clears the whole status word, and a second call still reports success.
    EXPECT_TRUE(hal->ShutdownHAL());
    EXPECT_EQ(hal->GetStatus(), 0u);
    EXPECT_TRUE(hal->ShutdownHAL()); // again: nothing to do
}

TEST(HALBase, DerivesTheScreenWidthFromTheDiagonal) {
    Ptr<Rediduduv::Test::RecordingHAL> hal;
    hal.Adopt(new Rediduduv::Test::RecordingHAL());
    Ptr<HandlerRecorder> handler;
    handler.Adopt(new HandlerRecorder());
    hal->SetDisplayParamsHandler(handler.Get());

    HALDisplayParams derived;
    // The expected width can be worked out by hand: 101.6 / 2.54 = 40, and 40 x 16 / sqrt(16 x 16
    // + 9 x 9) = 34.86.
    derived.ScreenDiagonal = 101.6f;
    derived.AspectRatio = 16.0f / 9.0f;
    // The derived width is written back into the caller's record, and the handler receives the
    // same completed values.
    hal->SetDisplayParams(derived);
    EXPECT_NEAR(derived.ScreenWidth, 34.86f, 0.01f);
    EXPECT_EQ(handler->calls, 1);
    EXPECT_FLOAT_EQ(handler->received.ScreenWidth, derived.ScreenWidth);

    HALDisplayParams given = derived;
    // A width that is already set wins: the same diagonal and ratio would otherwise give 34.86
    // again.
    given.ScreenWidth = 20.0f;
    hal->SetDisplayParams(given);
    EXPECT_EQ(given.ScreenWidth, 20.0f);

    // A zero aspect ratio gives a zero width, not a crash or NaN.
    HALDisplayParams flat;
    flat.ScreenDiagonal = 50.0f;
    hal->SetDisplayParams(flat);
    EXPECT_EQ(flat.ScreenWidth, 0.0f);

    hal->SetDisplayParamsHandler(nullptr);
    // Removing the handler releases the HAL's reference, leaving the one held by the test's own
    // pointer.
    EXPECT_EQ(handler->GetRefCount(), 1);
}

TEST(HALBase, ClassifiesDrawableCommandKinds) {
    // Besides the kinds that map to 10, 6 and 2, the table takes in values that must fall through
    // to 0: 12 and 19 between known kinds, 27 just past 26, and the out-of-range -1 and 100.
    struct Case {
        int32_t kind;
        uint32_t result;
    } cases[] = {{0, 10}, {1, 10}, {2, 10}, {6, 10}, {3, 6},  {5, 6},  {7, 6},  {11, 6}, {18, 6},
                 {20, 6}, {25, 6}, {26, 2}, {12, 0}, {19, 0}, {27, 0}, {-1, 0}, {100, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(HAL::ClassifyDrawableKind(c.kind), c.result) << "kind " << c.kind;
    Ptr<Rediduduv::Test::RecordingHAL> hal;
    hal.Adopt(new Rediduduv::Test::RecordingHAL());
    // A null command is classed like an unknown kind instead of being read.
    EXPECT_EQ(hal->ClassifyDrawableCommand(nullptr), 0u);
}

TEST(HALBase, EmptyEntryListStaysEmptyInEveryPass) {
    Ptr<Rediduduv::Test::RecordingHAL> hal;
    hal.Adopt(new Rediduduv::Test::RecordingHAL());
    // Each pass gets a fresh list. Drawing it must neither add entries nor change the pass that
    // was selected.
    for (uint32_t pass : {1u, 2u, 3u}) {
        hal->SetDrawPass(pass);
        RenderEntryList list;
        hal->DrawRenderEntries(list);
        EXPECT_EQ(list.First, nullptr);
        EXPECT_EQ(list.Last, nullptr);
        EXPECT_EQ(hal->GetDrawPass(), pass);
    }
}

TEST(HALBase, KeepsUserDataAndTheDeviceSwitch) {
    Ptr<SwitchCountingHAL> hal;
    hal.Adopt(new SwitchCountingHAL());
    // Just the addresses of a and b matter; they serve as two distinct pointers.
    int a = 0, b = 0;
    hal->PushUserData(&a);
    hal->PushUserData(&b);
    EXPECT_EQ(hal->GetTopUserData(), &b);
    hal->PopUserData();
    EXPECT_EQ(hal->GetTopUserData(), &a);
    hal->PopUserData();
    hal->PopUserData(); // an unmatched pop leaves the empty stack alone
    EXPECT_EQ(hal->GetUserDataDepth(), 0u);

    hal->applyDeviceSwitch(true);
    hal->applyDeviceSwitch(true);
    hal->applyDeviceSwitch(false);
    // The first true and the false reach the device half, while the repeated true is dropped: two
    // switches from three calls.
    EXPECT_EQ(hal->switches, 2);
    EXPECT_FALSE(hal->last);

    // The cast gives the address of the RenderNotify base inside the HAL, which is what the getter
    // has to return. This and the values below are read without InitHAL, so they come from
    // construction.
    EXPECT_EQ(hal->GetRenderNotify(), static_cast<RenderNotify*>(hal.Get()));
    EXPECT_EQ(hal->GetTextureYDirection(), -1.0f);
    EXPECT_EQ(hal->GetDrawPass(), 2u);
    EXPECT_TRUE(hal->GetMeshCacheParams() == MeshCacheParams());
    EXPECT_EQ(hal->GetToleranceParams().curveRecursionLimit, 12);
}
