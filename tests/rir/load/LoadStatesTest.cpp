// Load states: the snapshot taken from a state bag, its clone for imports, and the small
// services a load asks of it.
#include <gtest/gtest.h>

#include "rir/state/StateSetImpl.h"
#include "rir/state/TaskManagerState.h"
#include "rir/load/LoadStates.h"
#include "rir/load/http/LocationInfo.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// A state with nothing but a type code. The test compares pointers, so it needs no behaviour.
class PlainState : public State {
public:
    explicit PlainState(int32_t type) : State(type) {}
};

} // namespace

TEST(LoadStates, SnapshotKeepsTheStatesOfItsStart) {
    auto bag = MakePtr<StateSetImpl>();
    auto log = MakePtr<Rediduduv::Test::RecordingLog>();
    // The log has to be in the bag before the snapshot is taken, as the snapshot picks it up from
    // there.
    bag->SetLog(log.Get());
    auto opener = MakePtr<PlainState>(kStateFileOpener);
    auto creator = MakePtr<PlainState>(kStateImageCreator);
    auto zlib = MakePtr<PlainState>(kStateZlibSupport);
    bag->SetState(kStateFileOpener, opener.Get());
    bag->SetState(kStateImageCreator, creator.Get());
    bag->SetState(kStateZlibSupport, zlib.Get());

    auto states = MakePtr<LoadStates>(bag.Get(), nullptr, nullptr);
    bag->SetState(kStateZlibSupport, nullptr); // later changes do not reach the snapshot
    EXPECT_EQ(states->GetZlibSupportState(), zlib.Get());
    EXPECT_EQ(states->GetLog(), log.Get());
    EXPECT_EQ(states->GetBindStates()->Get(BindStates::kFileOpener), opener.Get());
    EXPECT_EQ(states->GetKeyImageCreator(0), creator.Get());
    // The image creator belongs to the key for some load flags and not for others: 0 returns it,
    // 0x80 gives null.
    EXPECT_EQ(states->GetKeyImageCreator(0x80), nullptr);
    EXPECT_EQ(states->GetAS2Support(), nullptr);
    EXPECT_FALSE(states->SubmitTask(nullptr)); // no task manager

    // The path is cut after the last separator, whether slash or backslash, and the separator
    // stays: the file name "one.swf" goes and "games\level/" is left.
    states->SetRelativePath(String("games\\level/one.swf"));
    EXPECT_EQ(states->GetRelativePath(), "games\\level/");
    states->SetMark(true);
    // The clone carries the same states in a bind states object of its own, but starts without the
    // relative path and the mark, which belong to the movie that was being loaded.
    Ptr<LoadStates> clone = states->CloneForImport();
    EXPECT_EQ(clone->GetZlibSupportState(), zlib.Get());
    EXPECT_NE(clone->GetBindStates(), states->GetBindStates());
    EXPECT_TRUE(clone->GetBindStates()->SameStates(*states->GetBindStates()));
    EXPECT_TRUE(clone->GetRelativePath().IsEmpty());
    EXPECT_FALSE(clone->GetMark());
    // A name without a separator has no directory, and it clears the earlier path instead of
    // leaving it in place.
    states->SetRelativePath(String("plain.swf"));
    EXPECT_TRUE(states->GetRelativePath().IsEmpty());

    String url;
    // The file name is joined to the parent path and ".." takes away one directory:
    // "movies/levels/../lib.swf" becomes "movies/lib.swf".
    states->BuildURL(&url,
                     LocationInfo(LocationInfo::kUseImport, String("../lib.swf"), String("movies/levels")));
    EXPECT_EQ(url, "movies/lib.swf");
}
