// FakeInputObjects: stand-ins for the input and focus tests of a playing movie: a script root
// that records the input services the movie asks of it, a level that hit-tests its children by
// their rectangles and builds tab lists from them, and an interactive object with a rectangle
// that records its focus, mouse and key notices.
#pragma once

#include <string>
#include <vector>

#include "rir/movie/FocusGroup.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/MovieInputRoot.h"
#include "support/fakes/FakeMovieDef.h"
#include "support/fakes/FakeMovieRoot.h"

namespace Rediduduv {
namespace Test {

// A script root that also offers the input services; every call lands in calls.
class FakeInputRoot : public FakeMovieRoot, public RIr::MovieInputRoot {
public:
    using FakeMovieRoot::FakeMovieRoot;

    void ProcessMouse(uint32_t mouse) override { calls.push_back("mouse " + std::to_string(mouse)); }
    void OnMouseCursorChanged(uint32_t mouse, int32_t cursor) override {
        calls.push_back("cursor " + std::to_string(mouse) + " " + std::to_string(cursor));
    }
    bool IsFocusChangeAllowed(RIr::InteractiveObject*, RIr::InteractiveObject*, uint32_t, uint32_t mode,
                              RIr::FocusMoveRequest*) override {
        // Logs just the mode, for example "allow? 1"; the two objects, the controller and the move
        // request are ignored. The answer is allowFocusChange whatever is asked, so a test blocks
        // focus moves by clearing that flag beforehand.
        calls.push_back("allow? " + std::to_string(mode));
        return allowFocusChange;
    }
    void OnFocusSet(RIr::InteractiveObject*, RIr::InteractiveObject* newFocus, uint32_t controller) override {
        // Focus sets go to focusSets and not to calls, because the object pointer itself is wanted
        // for comparison. Their order relative to the entries in calls is therefore not kept. The
        // pointer is stored raw, so a test may compare it later but must keep the object alive to
        // follow it.
        focusSets.push_back({newFocus, controller});
    }
    void DispatchControllerEvent(uint32_t eventId, const RIr::InputEventRecord& record) override {
        calls.push_back("controller " + std::to_string(eventId) + " " +
                        std::to_string(record.controller.code));
    }
    void DispatchAccelerometer(uint32_t eventId, uint16_t marker,
                               const RIr::InputEventRecord& record) override {
        calls.push_back("accel " + std::to_string(eventId) + " " + std::to_string(marker) + " " +
                        std::to_string(record.accelerometer.listenerId));
    }
    void DispatchGeolocation(uint32_t eventId, uint16_t, const RIr::InputEventRecord& record) override {
        calls.push_back("geo " + std::to_string(eventId) + " " +
                        std::to_string(record.geolocation.listenerId));
    }
    void DispatchExtensionEvent(uint32_t eventId, uint16_t, const RIr::InputEventRecord& record) override {
        // The third word is read as the address of a zero-terminated string, so whoever queues the
        // event must keep that string alive until it is dispatched. A zero word logs an empty
        // text, leaving "ext", the id and a trailing space.
        const char* text = reinterpret_cast<const char*>(uintptr_t(record.extension.words[2]));
        calls.push_back("ext " + std::to_string(eventId) + " " + (text ? text : ""));
    }

    struct FocusSet {
        RIr::InteractiveObject* object;
        uint32_t controller;
    };
    std::vector<std::string> calls;
    std::vector<FocusSet> focusSets;
    bool allowFocusChange = true;
};

// An interactive object covering rect (local twips) that records what the movie tells it.
class FakeInputObject : public RIr::InteractiveObject {
public:
    FakeInputObject(RIr::MovieImpl* movie, RIr::DisplayObjectBase* parent, int32_t id,
                    const Render::RectF& rect)
        : InteractiveObject(nullptr, movie->GetObjectMovie(), parent, id), rect(rect) {}

    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    // FakeInputLevel passes the child's world matrix here, which turns the local rectangle into
    // one that can be compared with a stage point.
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override { return m.EncloseTransform(rect); }
    Render::RectF GetFocusRect() const override { return focusRect ? *focusRect : rect; }
    bool PointTestLocal(const Render::PointF& p, uint8_t) const override { return rect.Contains(p); }
    bool IsTabEnabled() const override { return tabEnabled; }
    bool IsTabable(uint32_t) const override { return tabable; }
    bool IsFocusRectEnabled() const override { return focusRectEnabled; }
    int32_t GetObjectType() const override { return objectType; }
    int32_t GetCursorType() const override { return cursor; }
    // Logs the direction, then the controller, then the mode, so "gained 0 2" is controller 0 with
    // mode 2. The other object of the move is not recorded.
    int32_t OnFocus(bool gained, RIr::InteractiveObject*, uint32_t controller, uint32_t mode) override {
        log.push_back(std::string(gained ? "gained " : "lost ") + std::to_string(controller) + " " +
                      std::to_string(mode));
        return 0;
    }
    // Answers from the flag without logging, so a refused loss leaves no trace in log; only
    // OnFocus writes there.
    bool OnFocusLost(RIr::InteractiveObject*, uint32_t, uint32_t) override { return allowLoseFocus; }
    bool OnCharEvent(uint32_t ch, uint32_t controller) override {
        log.push_back("char " + std::to_string(ch) + " " + std::to_string(controller));
        return true;
    }
    bool OnMouseWheel(int32_t delta) override {
        log.push_back("wheel " + std::to_string(delta));
        return true;
    }

    Render::RectF rect;
    // Borrowed and optional: null makes GetFocusRect fall back to rect. The rectangle it points to
    // must outlive its use by this object.
    const Render::RectF* focusRect = nullptr;
    bool tabEnabled = true;
    bool tabable = true;
    bool focusRectEnabled = true;
    bool allowLoseFocus = true;
    int32_t objectType = 1;
    int32_t cursor = 0;
    std::vector<std::string> log;
};

// The script side of FakeInputLevel: tab lists are its interactive children in display order.
class FakeInputLevelScript : public RIr::DisplayObjectScriptInterface {
public:
    explicit FakeInputLevelScript(RIr::DisplayObjContainer* owner) : owner_(owner) {}
    // Walks the owner's display list from first to last, so the list follows display order and not
    // tab index. IsTabable is not consulted here, only IsTabEnabled.
    bool ForwardTabListBuild(RIr::TabListBuilder* builder) override {
        for (size_t i = 0; i < owner_->GetChildCount(); ++i) {
            RIr::DisplayObjectBase* child = owner_->GetDisplayList().GetAt(i);
            // This test has to come before the cast below, which is unchecked and would be invalid
            // for a plain display object.
            if (!child->IsInteractive())
                continue;
            auto* object = static_cast<RIr::InteractiveObject*>(child);
            // A builder that includes everything also takes children with tabbing switched off;
            // otherwise those are left out.
            if (!builder->IncludesAll() && !object->IsTabEnabled())
                continue;
            builder->Add(object);
            // The child is already added at this point. A positive index is merely reported to the
            // builder as well, so children with indices 0, 3 and 0 give three entries and one
            // note.
            if (object->GetTabIndex() > 0)
                builder->NoteTabIndex();
        }
        return true;
    }

private:
    // Not counted. The script is a member of the level it points to, so the owner lives at least
    // as long as this pointer.
    RIr::DisplayObjContainer* owner_;
};

// A level whose top-most search returns the last child whose stage rectangle holds the point.
class FakeInputLevel : public FakeLevelSprite {
public:
    // The script only stores the level's address while it is being built. It is handed to the base
    // in the body because members are constructed after the base class, and its address is valid
    // for use only then.
    FakeInputLevel(RIr::MovieImpl* movie, RIr::MovieDef* def) : FakeLevelSprite(movie, def), script(this) {
        SetScriptInterfaceOffset(&script);
        SetFocusGroupMask(0xFFFF);
    }
    int32_t GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) override {
        // Counts down so that the child inserted last is tried first. With three children the
        // indices are 2, 1, 0; with none the body never runs, and the unsigned index is not used
        // after it wraps.
        for (size_t i = GetChildCount(); i-- > 0;) {
            RIr::DisplayObjectBase* child = GetDisplayList().GetAt(i);
            Render::Matrix2x4 world;
            child->GetWorldMatrix(&world);
            // The skipped object does not end the search: a child below it that also holds the
            // point is still found. When nothing matches, result->object keeps its earlier value,
            // so callers must look at the return value first.
            if (child->GetBounds(world).Contains(point) && child != result->skip) {
                result->object = child;
                return kTopMostFound;
            }
        }
        return kTopMostNone;
    }
    Render::RectF FinishBounds(const Render::RectF& children, const Render::Matrix2x4& m,
                               bool rectOnly) const override {
        if (rectOnly)
            return FakeLevelSprite::FinishBounds(children, m, rectOnly);
        // A fixed stage of 640 x 480 pixels in twips (640 * 20 = 12800, 480 * 20 = 9600). The
        // children's bounds are ignored, so the level has the same size when it is empty.
        return m.EncloseTransform(Render::RectF(0, 0, 12800, 9600));
    }

    FakeInputLevelScript script;
};

// A movie 640 x 480 pixels shown 1:1 (20 twips a pixel) with a FakeInputRoot and a
// FakeInputLevel at level 0.
struct FakeInputMovie {
    // The order matters: root and level are both built from the movie, so it must exist first, and
    // the script root is attached before the level is set.
    FakeInputMovie() {
        def = MakePtr<FakeMovieDef>(8.0f, 640, 480);
        movie = AdoptRef(RIr::MovieImpl::Create(nullptr));
        root = MakePtr<FakeInputRoot>(movie.Get());
        movie->AttachScriptRoot(root);
        level = MakePtr<FakeInputLevel>(movie.Get(), def.Get());
        movie->SetLevelMovie(0, level, def);
        movie->SetViewport(RIr::Viewport(640, 480, 0, 0, 640, 480, 0));
    }
    // A child of the level covering the pixel rectangle, at the next depth.
    Ptr<FakeInputObject> Add(int32_t id, float x1, float y1, float x2, float y2) {
        // Pixels become twips here: Add(5, 10, 10, 60, 30) covers 200 to 1200 across and 200 to
        // 600 down.
        Ptr<FakeInputObject> o = MakePtr<FakeInputObject>(movie.Get(), level.Get(), id,
                                                          Render::RectF(x1 * 20, y1 * 20, x2 * 20, y2 * 20));
        // Depth and list index come from the same count, read before the insertion: the first
        // child gets depth 1 at index 0, the second depth 2 at index 1. Appending also puts the
        // newest child first in the level's point search.
        o->SetDepth(int32_t(level->GetChildCount()) + 1);
        level->GetDisplayList().InsertAt(level.Get(), level->GetChildCount(), o);
        return o;
    }

    // Declared first so that it is released last: the level keeps only a raw pointer to the
    // definition.
    Ptr<FakeMovieDef> def;
    Ptr<RIr::MovieImpl> movie;
    Ptr<FakeInputRoot> root;
    Ptr<FakeInputLevel> level;
};

} // namespace Test
} // namespace Rediduduv
