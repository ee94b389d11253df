// The player's event entry point over a chain of stand-in display nodes (every code of its table
// with the phases it reaches, related objects, unknown codes, raising listeners) and the creators
// with records of each kind.
#include <gtest/gtest.h>

#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/MouseEvent.h"
#include "support/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::FakeEventDisplayNode;

namespace {

// A node that also answers the movie root's per-mouse record.
class PlayerEvents : public EventFixture {
public:
    PlayerEvents() { MakeChain({"A", "B", "T"}); }

    bool Send(uint32_t code, const PlayerEventRecord* record = nullptr) {
        PlayerEventRecord r;
        if (!record) {
            r.eventCode = code;
            record = &r;
        }
        return EventDispatcher::DispatchPlayerEvent(D("T"), *record, NodeOf("T"));
    }
    // Capture, target and bubble listeners of type on the chain, each named object.phase.
    void ListenEverywhere(const char* type, std::function<void(Event*)> atTarget = nullptr) {
        for (const char* n : {"A", "B"}) {
            Add(D(n), type, std::string(n) + ".cap", true);
            Add(D(n), type, std::string(n) + ".bub", false);
        }
        D("T")->AddEventListener(Str(type), Listener("T", std::move(atTarget)), false, 0, false);
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.listener);
        return out;
    }
};

using Names = std::vector<std::string>;

struct Row {
    uint32_t code;
    const char* type;
    const char* className; // what the listener receives
    bool phases;           // three phases; else target only
    bool bubbles;
};

} // namespace

TEST_F(PlayerEvents, EveryCodeOfTheTableReachesItsPhasesAsItsClass) {
    const Row rows[] = {
        {2, "enterFrame", "flash.events::Event", false, false},
        {8, "mouseMove", "flash.events::MouseEvent", true, true},
        {16, "mouseDown", "flash.events::MouseEvent", true, true},
        {32, "mouseUp", "flash.events::MouseEvent", true, true},
        {64, "keyDown", "flash.events::KeyboardEvent", true, true},
        {128, "keyUp", "flash.events::KeyboardEvent", true, true},
        {0x2000, "rollOver", "flash.events::MouseEvent", true, false},
        {0x4000, "rollOut", "flash.events::MouseEvent", true, false},
        {0x100000a, "mouseOver", "flash.events::MouseEvent", true, true},
        {0x100000b, "mouseOut", "flash.events::MouseEvent", true, true},
        {0x100000c, "click", "flash.events::MouseEvent", true, true},
        {0x100000d, "doubleClick", "flash.events::MouseEvent", true, true},
        {0x100000e, "mouseWheel", "flash.events::MouseEvent", true, true},
        {0x1000011, "activate", "flash.events::Event", false, false},
        {0x1000012, "deactivate", "flash.events::Event", false, false},
        {0x1000013, "render", "flash.events::Event", false, false},
        {0x1000014, "resize", "flash.events::Event", false, false},
    };
    for (const Row& row : rows) {
        std::string seenClass;
        bool cancelable = true;
        AS3Object* target = nullptr;
        ListenEverywhere(row.type, [&](Event* e) {
            seenClass = e->GetTraitsQualifiedName(false).ToCStr();
            cancelable = e->HasFlag(Event::kCancelable);
            target = e->GetTarget();
            e->PreventDefault(); // not cancelable: no effect
        });
        calls.clear();
        EXPECT_TRUE(Send(row.code)) << row.type;
        Names expected;
        if (row.phases)
            expected = {"A.cap", "B.cap"};
        expected.push_back("T");
        if (row.bubbles)
            expected.insert(expected.end(), {"B.bub", "A.bub"});
        EXPECT_EQ(Order(), expected) << row.type;
        EXPECT_EQ(seenClass, row.className) << row.type;
        EXPECT_FALSE(cancelable) << row.type;
        EXPECT_EQ(target, D("T")) << row.type;
    }
}

TEST_F(PlayerEvents, AnUnknownCodeBuildsNothingAndAnswersTrue) {
    for (uint32_t code : {0u, 1u, 4u, 0x100000fu, 0x1000015u, 0x1000016u, 0xffffffffu}) {
        calls.clear();
        EXPECT_TRUE(Send(code)) << code;
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(PlayerEvents, MouseOverTakesTheRelatedObjectOfItsMouseAndMouseOutDropsTheTarget) {
    struct RelatedNode : FakeEventDisplayNode {
        AS3Object* GetMouseRelatedObject(uint32_t mouse) const override {
            return mouse == 2 ? related : nullptr;
        }
        AS3Object* related = nullptr;
    };
    // The target's node answers the per-mouse record; the chain stays A, B.
    RelatedNode node;
    node.parent = NodeOf("B");
    node.script = D("T");
    AS3Object* seen = reinterpret_cast<AS3Object*>(1);
    Add(D("T"), "mouseOver", "over");
    Add(D("T"), "mouseOut", "out");
    Listener("over", [&](Event* e) {
        seen = static_cast<AS3Object*>(static_cast<MouseEvent*>(e)->relatedObject.Get());
    });
    Listener("out", [&](Event* e) {
        seen = static_cast<AS3Object*>(static_cast<MouseEvent*>(e)->relatedObject.Get());
    });

    struct Case {
        uint32_t code;
        uint8_t mouse;
        const char* related;
        const char* expected;
    };
    const Case cases[] = {
        {0x100000a, 2, "B", "B"},     {0x100000b, 2, "B", "B"}, {0x100000a, 2, "T", "T"},
        {0x100000b, 2, "T", nullptr}, // the target itself is no related object of mouseOut
        {0x100000a, 1, "B", nullptr}, // another mouse's record holds nothing
        {0x100000a, 7, "B", nullptr}, // past the six records
    };
    for (const Case& c : cases) {
        node.related = D(c.related);
        PlayerEventRecord r;
        r.eventCode = c.code;
        r.controllerIdx = c.mouse;
        seen = reinterpret_cast<AS3Object*>(1);
        EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, &node));
        EXPECT_EQ(seen, c.expected ? static_cast<AS3Object*>(D(c.expected)) : nullptr)
            << c.code << " mouse " << int(c.mouse) << " related " << c.related;
    }
}

TEST_F(PlayerEvents, TheMouseStateOfTheNodeGivesTheButtons) {
    struct StateNode : FakeEventDisplayNode {
        bool GetPlayerMouseState(uint32_t mouse, PlayerMouseState* out) const override {
            if (mouse != 3)
                return false;
            *out = state;
            return true;
        }
        PlayerMouseState state;
    };
    StateNode node;
    node.script = D("T");
    node.state.buttons = 1;
    node.state.prevButtons = 0;
    MouseEvent* seen = nullptr;
    AS3Value hold;
    Add(D("T"), "mouseDown", "down");
    Add(D("T"), "rollOver", "over");
    auto keep = [&](Event* e) {
        seen = static_cast<MouseEvent*>(e);
        hold.SetObject(e);
    };
    Listener("down", keep);
    Listener("over", keep);
    PlayerEventRecord r;
    r.eventCode = 16;
    r.controllerIdx = 3;
    r.modifiers = PlayerEventRecord::kShift;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, &node));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->buttons, 1u);
    EXPECT_TRUE(seen->shiftKey);
    r.eventCode = 0x2000; // rollOver reads the previous buttons
    seen = nullptr;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, &node));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->buttons, 0u);
}

TEST_F(PlayerEvents, AListenerThatRaisesAbortsTheNode) {
    // Target only: the node passed in is marked.
    Add(D("T"), "enterFrame", "boom");
    Listener("boom", [&](Event*) { vm->ThrowError(ErrorClass::kTypeError, 1009); });
    EXPECT_TRUE(Send(2));
    EXPECT_TRUE(NodeOf("T")->aborted);
    EXPECT_FALSE(vm->IsExceptionPending());

    // Target only without a node: nothing to mark, still no pending exception.
    NodeOf("T")->aborted = false;
    PlayerEventRecord r;
    r.eventCode = 2;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, nullptr));
    EXPECT_FALSE(NodeOf("T")->aborted);
    EXPECT_FALSE(vm->IsExceptionPending());

    // Three phases: the node of the raising object is marked, the walk stops.
    Add(D("B"), "mouseUp", "capture.boom", true);
    Add(D("T"), "mouseUp", "never");
    Listener("capture.boom", [&](Event*) { vm->ThrowError(ErrorClass::kTypeError, 1009); });
    calls.clear();
    EXPECT_TRUE(Send(32));
    EXPECT_EQ(Order(), (Names{"capture.boom"}));
    EXPECT_TRUE(NodeOf("B")->aborted);
}

TEST_F(PlayerEvents, WithoutANodeThreePhaseRowsReachOnlyTheTarget) {
    ListenEverywhere("click");
    PlayerEventRecord r;
    r.eventCode = 0x100000c;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, nullptr));
    EXPECT_EQ(Order(), (Names{"T"}));
}
