// The glue's answers to the core's questions (path, objects under a point, child removal, play-list
// place, one-time frame tags, tab order) and the container operations of the script display list.
#include <deque>
#include <string>
#include <vector>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "kernel/log/Log.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/Button.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/SpriteMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/movie/FocusGroup.h"

namespace Rediduduv {
namespace AS3 {

// Glue answers ------------------------------------------------------------------------------------

const char* AS3DisplayObj::AppendPath(String& out) const {
    // The objects whose names the path holds, from this one up; then their names from the top.
    // Paths start at the movie's root clip, as the host's paths do; the stage above it is none.
    std::vector<const AS3DisplayObj*> named;
    for (const AS3DisplayObj* glue = this; glue;) {
        RIr::DisplayObjectBase* parent = glue->owner_->GetParent();
        if (!parent || (glue->root_ && glue->owner_ == glue->root_->GetRootClip()))
            break;
        named.push_back(glue);
        glue = FromDisplayObject(parent);
    }
    // Joined first, then appended once: each append to a String copies it.
    std::string names;
    for (size_t i = named.size(); i-- > 0;) {
        names += '.';
        if (named[i]->owner_->IsDisplayObject())
            names += static_cast<RIr::DisplayObject*>(named[i]->owner_)->GetName().ToCStr();
    }
    if (!names.empty())
        out += names.c_str();
    return out.ToCStr();
}

AS3Object* AS3DisplayObj::GetParentASObject() const {
    AS3DisplayObj* parent = DisplayGlue::GetDisplayObjectGlue(owner_->GetParent());
    return parent ? parent->GetScriptObject() : nullptr;
}

AS3DisplayObj* AS3DisplayObj::GetRootMovieGlue() const {
    RIr::DisplayObjectBase* parent = AsInteractive() && owner_ ? owner_->GetParent() : nullptr;
    if (!parent || !DisplayGlue::GetDisplayObjectGlue(parent))
        return nullptr;
    RIr::DisplayObjContainer* root = parent->GetRootMovieSprite();
    AS3DisplayObj* glue = root ? DisplayGlue::GetDisplayObjectGlue(root) : nullptr;
    return glue ? glue->AsInteractive() : nullptr;
}

bool AS3DisplayObj::CollectObjectsUnderPoint(Array<Ptr<RIr::DisplayObjectBase>>* out,
                                             const Render::PointF& point, bool testShape) {
    if (!out)
        return false;
    if (!AsContainer()) {
        if (!owner_->PointTestLocal(point, testShape ? 1 : 0))
            return false;
        return out->PushBack(Ptr<RIr::DisplayObjectBase>(owner_));
    }
    // A container: its children from the top (a container among them the same way), then its own
    // drawing when none of them was added. The containers on the way down are frames here rather
    // than a call per level; a deque keeps a frame in place while the ones above it come and go.
    struct Frame {
        AS3DisplayObj* glue = nullptr;
        Ptr<RIr::DisplayObjectBase> hold;
        Render::PointF local;
        RIr::DisplayObjContainer::ClipVisibility clip;
        size_t next = 0;
        bool added = false;
    };
    std::deque<Frame> stack;
    // Whether the container takes part (visible, inside its mask); if so, its frame is pushed.
    const auto enter = [&stack](AS3DisplayObj* glue, const Render::PointF& local) {
        RIr::DisplayObjectBase* owner = glue->owner_;
        if (!owner->GetVisible() || !owner->IsContainer())
            return;
        auto* container = static_cast<RIr::DisplayObjContainer*>(owner);
        if (RIr::DisplayObject* mask = container->GetMask()) {
            if (!mask->IsUnloaded()) {
                // The mask may sit anywhere in the tree: through the stage's space.
                Render::Matrix2x4 world;
                owner->GetWorldMatrix(&world);
                Render::Matrix2x4 maskWorld;
                mask->GetWorldMatrix(&maskWorld);
                if (!mask->PointTestLocal(maskWorld.TransformByInverse(world.Transform(local)), 1))
                    return;
            }
        }
        Frame& f = stack.emplace_back();
        f.glue = glue;
        f.hold = Ptr<RIr::DisplayObjectBase>(owner);
        f.local = local;
        container->ComputeClipVisibility(&f.clip, local);
        f.next = container->GetChildCount();
    };
    enter(this, point);
    bool result = false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        auto* container = static_cast<RIr::DisplayObjContainer*>(f.hold.Get());
        if (f.next == 0) {
            bool added = f.added;
            if (!added && f.glue->AsSprite() && container->IsSprite()) {
                auto* sprite = static_cast<RIr::Sprite*>(container);
                if (RIr::SpriteDrawing* drawing = sprite->PeekDrawing()) {
                    if (drawing->HitTestDrawing(f.local, testShape, sprite))
                        added = out->PushBack(Ptr<RIr::DisplayObjectBase>(container));
                }
            }
            stack.pop_back();
            if (stack.empty())
                result = added;
            else
                stack.back().added |= added;
            continue;
        }
        // Each child is held: its glue may run script that changes the list.
        const size_t i = --f.next;
        if (i >= container->GetChildCount())
            continue;
        Ptr<RIr::DisplayObjectBase> child(container->GetChildAt(i));
        AS3DisplayObj* glue = FromDisplayObject(child.Get());
        if (!glue || !child->GetVisible() || child->IsClipLayer() || child->IsUsedAsMask())
            continue;
        if (i < f.clip.GetSize() && f.clip[i] == 0)
            continue;
        const Render::PointF childPoint = child->GetMatrix().TransformByInverse(f.local);
        if (glue->AsContainer()) {
            enter(glue, childPoint);
            continue;
        }
        if (child->PointTestLocal(childPoint, testShape ? 1 : 0))
            f.added |= out->PushBack(Ptr<RIr::DisplayObjectBase>(child.Get()));
    }
    return result;
}

bool AS3DisplayObj::RemoveChild(RIr::DisplayObjectBase* child) {
    if (!child)
        return false;
    if (kind_ == kKindButton && owner_->IsInteractive()) {
        auto* button = static_cast<RIr::InteractiveObject*>(owner_);
        if (button->RemoveDisplayObject(child) < 0)
            return false;
        child->SetParent(nullptr);
        return true;
    }
    if (!AsContainer() || !owner_->IsContainer())
        return false;
    auto* container = static_cast<RIr::DisplayObjContainer*>(owner_);
    const int32_t index = container->GetDisplayList().FindIndexOf(child);
    if (index < 0)
        return false;
    container->GetDisplayList().RemoveAt(container, size_t(index));
    return true;
}

RIr::InteractiveObject* AS3DisplayObj::PlayListPosition(RIr::DisplayObjectBase* child) const {
    if (owner_->IsUnloaded() || HasFlag(kFlagLeaving) || owner_->GetDepth() < -1)
        return nullptr;
    if (!AsContainer() || !owner_->IsContainer()) {
        RIr::DisplayObjectBase* parent = child ? child->GetParent() : nullptr;
        return parent && parent->IsInteractive() ? static_cast<RIr::InteractiveObject*>(parent)->GetPlayPrev()
                                                 : nullptr;
    }
    auto* container = static_cast<RIr::DisplayObjContainer*>(owner_);
    const size_t count = container->GetChildCount();
    const int32_t found = child ? container->GetDisplayList().FindIndexOf(child) : -1;
    const size_t at = found < 0 ? count : size_t(found);
    auto inPlayList = [](RIr::DisplayObjectBase* o) {
        return o && o->IsInteractive() && static_cast<RIr::InteractiveObject*>(o)->IsInPlayList();
    };
    // The last earlier child that plays.
    RIr::InteractiveObject* earlier = nullptr;
    for (size_t i = at; i-- > 0;) {
        if (inPlayList(container->GetChildAt(i))) {
            earlier = static_cast<RIr::InteractiveObject*>(container->GetChildAt(i));
            break;
        }
    }
    if (!earlier) {
        // The play list runs children before their container: a first player goes in front of it.
        auto* self = static_cast<RIr::InteractiveObject*>(owner_);
        return self->IsInPlayList() ? self->GetPlayPrev() : nullptr;
    }
    // A later child that plays: the new one goes right after it (the list runs back to front).
    for (size_t i = at + 1; i < count; ++i) {
        if (inPlayList(container->GetChildAt(i)))
            return static_cast<RIr::InteractiveObject*>(container->GetChildAt(i));
    }
    // Past the earlier child's own subtree: the first entry that does not lie in this container.
    RIr::DisplayObjectBase* stop = owner_->GetParent();
    for (RIr::InteractiveObject* entry = earlier->GetPlayPrev(); entry; entry = entry->GetPlayPrev()) {
        bool inside = false;
        for (RIr::DisplayObjectBase* p = entry->GetParent(); p && p != stop; p = p->GetParent()) {
            if (p == owner_) {
                inside = true;
                break;
            }
        }
        if (!inside)
            return entry;
    }
    return nullptr;
}

bool AS3DisplayObj::IsTabEnabled() const {
    using IO = RIr::InteractiveObject;
    if (!AsInteractive() || !owner_->IsInteractive() || !owner_->GetVisible())
        return false;
    const auto* object = static_cast<const IO*>(owner_);
    const uint32_t bits = object->GetInteractiveFlags() & (IO::kTabEnabledSet | IO::kTabEnabledValue);
    if (bits) {
        if (bits != (IO::kTabEnabledSet | IO::kTabEnabledValue))
            return false;
        if (AsSprite()) {
            for (const RIr::DisplayObjectBase* p = owner_->GetParent(); p; p = p->GetParent())
                if (p->IsInteractive() &&
                    static_cast<const IO*>(p)->HasInteractiveFlag(IO::kTabChildrenDisabled))
                    return false;
        }
        return true;
    }
    if (object->GetTabIndex() > 0)
        return true;
    return IsTabEnabledByDefault();
}

bool AS3DisplayObj::IsTabEnabledByDefault() const {
    if (!AsInteractive() || !owner_->IsInteractive())
        return false;
    if (AsSprite())
        return IsButtonMode();
    if (AsTextField())
        return static_cast<const RIr::InteractiveObject*>(owner_)->IsTabable(RIr::kFocusByKeyboard);
    // A button is in the tab order unless script takes it out.
    return AsButton() != nullptr;
}

namespace {

// One display-list entry of a tab walk: the object itself when it qualifies, then what it holds.
void AddTabCandidate(RIr::DisplayObjectBase* child, RIr::TabListBuilder* builder) {
    using IO = RIr::InteractiveObject;
    if (!child || !child->IsInteractive() || !child->GetVisible())
        return;
    auto* object = static_cast<IO*>(child);
    const int32_t tabIndex = object->GetTabIndex();
    if (tabIndex > 0 && !builder->HasTabIndex()) {
        // What was gathered in reading order has no place in an order by index.
        builder->GetList()->Clear();
        builder->NoteTabIndex();
    }
    // An object that would refuse the keyboard's focus has no place in the walk.
    bool add = (builder->IncludesAll() || object->IsTabEnabled()) && object->IsTabable(RIr::kFocusByKeyboard);
    if (builder->HasTabIndex() && tabIndex <= 0)
        add = false;
    if (add)
        builder->Add(object);
    if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(child))
        glue->ForwardTabChildren(builder);
}

} // namespace

bool AS3DisplayObj::ForwardTabListBuild(RIr::TabListBuilder* builder) {
    if (!builder)
        return false;
    return ForwardTabChildren(builder);
}

bool AS3DisplayObj::ForwardTabChildren(RIr::TabListBuilder* builder) {
    using IO = RIr::InteractiveObject;
    if (!builder || !AsContainer() || !owner_->IsContainer())
        return false;
    auto* container = static_cast<RIr::DisplayObjContainer*>(owner_);
    if (container->GetChildCount() == 0 || container->HasInteractiveFlag(IO::kTabChildrenDisabled))
        return false;
    for (size_t i = 0; i < container->GetChildCount(); ++i)
        AddTabCandidate(container->GetChildAt(i), builder);
    return true;
}

void AS3DisplayObj::RunFrameTags(uint32_t frame) {
    if (!AsSprite() || !owner_->IsSprite())
        return;
    auto* sprite = static_cast<RIr::Sprite*>(owner_);
    RIr::FrameTimeline* timeline = sprite->GetDefinition();
    if (!timeline)
        return;
    if (frameTagsRun_.IsEmpty()) {
        const uint32_t frames = timeline->GetFrameCount();
        if (frames == 0 || !frameTagsRun_.Resize((frames + 7) / 8, uint8_t(0)))
            return;
    }
    const size_t byte = frame / 8;
    const uint8_t bit = uint8_t(1u << (frame % 8));
    if (byte >= frameTagsRun_.GetSize() || (frameTagsRun_[byte] & bit))
        return;
    RIr::FrameTagList tags;
    if (!timeline->GetInitActionTags(&tags, frame) || tags.count == 0)
        return;
    for (uint32_t i = 0; i < tags.count; ++i)
        tags.tags[i]->Execute(sprite);
    frameTagsRun_[byte] |= bit;
}

bool AS3DisplayObj::IsMovieRootClip() const {
    if (!AsSprite())
        return false;
    // Wherever script moved it: the clip playing its movie's own timeline.
    auto* sprite = static_cast<RIr::Sprite*>(owner_);
    RIr::MovieDefImpl* def = sprite->GetResourceMovieDef();
    const RIr::FrameTimeline* movieTimeline = def ? def->GetDataDef() : nullptr;
    return movieTimeline && sprite->GetDefinition() == movieTimeline;
}

namespace {

// One container under the top-most search.
struct TopMostFrame {
    AS3DisplayObj* glue;
    RIr::DisplayObjContainer* container;
    Render::PointF outer; // the point in the parent's space
    Render::PointF local; // the point in the container's space
    RIr::TopMostResult* result;
    RIr::DisplayObjContainer::ClipVisibility clip;
    const uint8_t* clipVisibility;
    size_t next; // children left, from the top
    bool childrenOff;
    bool haveWeak;
    RIr::TopMostResult weak;
    RIr::TopMostResult found;          // the answer of the child in hand
    Ptr<RIr::DisplayObjectBase> child; // the child in hand
};

constexpr int32_t kTopMostSearching = -1;

} // namespace

int32_t AS3DisplayObj::FindTopMostChild(const Render::PointF& localPoint, RIr::TopMostResult* result,
                                        const uint8_t* clipVisibility) {
    using Base = RIr::DisplayObjectBase;
    if (!result || !AsContainer() || !owner_->IsContainer())
        return Base::kTopMostNone;
    // Script containers under this one are searched on this stack rather than through a call per
    // level, in the order and with the answers the calls would give. Its frames are kept between
    // searches; a search started within one (by an object that is not searched here) works above
    // them, and a deque keeps them where they are while it grows.
    static thread_local std::deque<TopMostFrame> stack;
    static thread_local size_t used = 0;
    const size_t base = used;
    const auto push = [](AS3DisplayObj* glue, RIr::TopMostResult* out) -> TopMostFrame& {
        if (used == stack.size())
            stack.emplace_back();
        TopMostFrame& f = stack[used++];
        f.glue = glue;
        f.container = static_cast<RIr::DisplayObjContainer*>(glue->owner_);
        f.result = out;
        return f;
    };
    // The container's own test before its children: its hit area stands for it wherever it lies.
    const auto begin = [](TopMostFrame& f) -> int32_t {
        f.childrenOff = f.container->HasInteractiveFlag(RIr::InteractiveObject::kMouseChildrenDisabled);
        f.haveWeak = false;
        f.child = nullptr;
        f.next = f.container->GetChildCount();
        if (RIr::DisplayObjContainer* hitArea = f.container->GetHitArea()) {
            Render::Matrix2x4 world;
            f.container->GetWorldMatrix(&world);
            Render::Matrix2x4 areaWorld;
            hitArea->GetWorldMatrix(&areaWorld);
            if (hitArea->PointTestLocal(areaWorld.TransformByInverse(world.Transform(f.local)), 1)) {
                f.result->object = f.container;
                f.result->localPoint = f.local;
                return Base::kTopMostFound;
            }
        }
        return kTopMostSearching;
    };
    // A child's answer: the container's answer, or kTopMostSearching for the next child.
    const auto take = [](TopMostFrame& f, int32_t code) -> int32_t {
        const RIr::TopMostResult& found = f.found;
        Base* owner = f.container;
        if (code == Base::kTopMostFound && found.object) {
            const bool refuses = found.object->IsInteractive() &&
                                 static_cast<RIr::InteractiveObject*>(found.object)
                                     ->HasInteractiveFlag(RIr::InteractiveObject::kMouseDisabled);
            if (!refuses && !f.childrenOff) {
                *f.result = found;
                return code;
            }
            // The container takes the hit; a child further down may still take it itself.
            if (!f.haveWeak) {
                f.weak = found;
                f.weak.object = owner;
                f.weak.localPoint = f.local;
                f.haveWeak = true;
            }
            return kTopMostSearching;
        }
        if (code == Base::kTopMostNone && found.object == f.child.Get() && !f.haveWeak) {
            // A movie's root clip passed a refusing child's hit up.
            f.weak = found;
            f.weak.object = owner;
            f.haveWeak = true;
            return kTopMostSearching;
        }
        if (code == Base::kTopMostNoChild && found.object && !f.haveWeak) {
            f.weak = found;
            // A child naming itself passed its hit up: it refuses the mouse.
            if (f.childrenOff || found.object == owner || found.object == f.child.Get() ||
                (found.object->IsInteractive() &&
                 static_cast<RIr::InteractiveObject*>(found.object)
                     ->HasInteractiveFlag(RIr::InteractiveObject::kMouseDisabled)))
                f.weak.object = owner;
            f.haveWeak = true;
        }
        return kTopMostSearching;
    };
    // Every child missed or passed its hit up.
    const auto finish = [](TopMostFrame& f) -> int32_t {
        if (!f.haveWeak)
            return Base::kTopMostNoChild;
        if (f.weak.object == f.container &&
            f.container->HasInteractiveFlag(RIr::InteractiveObject::kMouseDisabled)) {
            // Neither this container nor its children take it: the parent decides.
            *f.result = f.weak;
            return Base::kTopMostNoChild;
        }
        if (f.weak.object == f.container && !f.childrenOff && f.glue->IsMovieRootClip()) {
            // A movie's root clip is never the target of a hit on its children's content (its
            // shapes, a refusing child's drawing), nor is its own drawing below them: over the
            // stage nothing is hit, under a Loader the Loader takes it. Its drawing alone makes
            // it one.
            *f.result = f.weak;
            return Base::kTopMostNone;
        }
        *f.result = f.weak;
        return Base::kTopMostFound;
    };

    TopMostFrame& first = push(this, result);
    first.local = localPoint;
    first.clipVisibility = clipVisibility;
    int32_t code = begin(first);
    for (;;) {
        if (code == kTopMostSearching) {
            TopMostFrame& top = stack[used - 1];
            if (top.next == 0) {
                code = finish(top);
                continue;
            }
            const size_t i = --top.next;
            if (i >= top.container->GetChildCount())
                continue;
            Ptr<Base> child(top.container->GetChildAt(i));
            // A mask shapes what is shown; it is never itself under the mouse.
            if (child->IsClipLayer() || child->IsUsedAsMask() ||
                (top.clipVisibility && top.clipVisibility[i] == 0))
                continue;
            if (child.Get() == top.result->skip)
                continue;
            top.found = RIr::TopMostResult();
            top.found.skip = top.result->skip;
            top.found.controller = top.result->controller;
            top.child = child;
            // A script sprite with children is searched here: its container part, its children,
            // then its own part (the drawing).
            AS3DisplayObj* glue =
                child->IsSprite() && static_cast<RIr::DisplayObjContainer*>(child.Get())->GetChildCount() > 0
                    ? FromDisplayObject(child.Get())
                    : nullptr;
            if (glue && glue->AsContainer() && child->GetScriptInterface()) {
                TopMostFrame& inner = push(glue, &top.found);
                inner.outer = top.local;
                if (!inner.container->TopMostEnter(inner.outer, inner.result, &inner.local, &inner.clip)) {
                    code = Base::kTopMostNone;
                    continue;
                }
                inner.clipVisibility = inner.clip.IsEmpty() ? nullptr : inner.clip.GetData();
                code = begin(inner);
                continue;
            }
            code = take(top, child->GetTopMostMouseEntity(top.local, &top.found));
            top.child = nullptr;
            continue;
        }
        // The container on top has its answer.
        TopMostFrame& done = stack[--used];
        if (used == base)
            return code;
        code = done.container->TopMostLeave(done.outer, done.result, code);
        done.child = nullptr;
        TopMostFrame& parent = stack[used - 1];
        code = take(parent, code);
        parent.child = nullptr;
    }
}

// Look-ups ------------------------------------------------------------------------------------------

AS3DisplayObj* DisplayGlue::GetDisplayObjectGlue(RIr::DisplayObjectBase* object) {
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    return glue ? glue->AsInteractive() : nullptr;
}

AS3DisplayObj* DisplayGlue::GetDisplayContainerGlue(RIr::DisplayObjectBase* object) {
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    return glue ? glue->AsContainer() : nullptr;
}

bool DisplayGlue::IsOnStage(RIr::DisplayObjectBase* object) {
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    return glue && glue->IsOnStage();
}

void DisplayGlue::AddToPlayList(AS3DisplayObj* parentGlue, RIr::InteractiveObject* object) {
    if (!object)
        return;
    RIr::InteractiveObject* after = parentGlue ? parentGlue->PlayListPosition(object) : nullptr;
    if (after && after != object)
        object->AddToPlayListAfter(after);
    else
        object->AddToPlayList();
}

bool DisplayGlue::HasMouseListeners(AS3DisplayObj* glue) {
    if (!glue)
        return false;
    AS3Object* object = glue->GetScriptObject();
    if (!object)
        return true;
    EventDispatcher* d = EventDispatcher::FromObject(object);
    return d && d->HasMouseListeners();
}

// Container operations ----------------------------------------------------------------------------

namespace {

// A child that joined a container by script: off the timeline, and in the play list at its
// place among the container's children.
void JoinedContainer(AS3DisplayObj* container, RIr::DisplayObjectBase* child) {
    RIr::DisplayObjectBase* owner = container->GetDisplayObject();
    auto* list = &static_cast<RIr::DisplayObjContainer*>(owner)->GetDisplayList();
    list->SetListFlags(RIr::DisplayList::kListHasUndepthed | RIr::DisplayList::kListDepthIndexStale);
    list->CountChange();
    if (child->HasFlag(RIr::DisplayObjectBase::kFlagUnloadDelivered)) {
        child->ClearFlags(RIr::DisplayObjectBase::kFlagUnloadDelivered |
                          RIr::DisplayObjectBase::kFlagUnloaded);
        if (child->IsContainer() && child->IsInteractive()) {
            auto* interactive = static_cast<RIr::InteractiveObject*>(child);
            if (!child->GetParent() && !interactive->IsInPlayList())
                interactive->AddToPlayList();
            interactive->UpdateOptimizedPlayList();
        }
    }
    child->SetParent(owner);
    child->SetDepth(RIr::DisplayObjectBase::kNoDepth);
    if (child->IsInteractive()) {
        auto* interactive = static_cast<RIr::InteractiveObject*>(child);
        if (interactive->IsInPlayList()) {
            interactive->RemoveFromPlayLists();
            DisplayGlue::AddToPlayList(container, interactive);
            interactive->UpdateOptimizedPlayList();
        }
    }
}

} // namespace

bool DisplayGlue::AddChildAt(AS3DisplayObj* container, RIr::DisplayObjectBase* child, size_t index) {
    if (!container || !child || !container->AsContainer())
        return false;
    RIr::DisplayObjectBase* owner = container->GetDisplayObject();
    if (!owner || !owner->IsContainer() || child == owner)
        return false;
    // A container never goes inside itself.
    if (RIr::DisplayNesting::IsAncestor(child, owner))
        return false;
    auto* target = static_cast<RIr::DisplayObjContainer*>(owner);
    const size_t count = target->GetChildCount();
    if (child->GetParent() == owner && target->GetDisplayList().FindIndexOf(child) >= 0)
        return SetChildIndex(container, child, index);
    if (index > count)
        index = count;
    Ptr<RIr::DisplayObjectBase> hold(child);
    if (RIr::DisplayObjectBase* oldParent = child->GetParent()) {
        AS3DisplayObj* oldGlue = AS3DisplayObj::FromDisplayObject(oldParent);
        if (!oldGlue || !oldGlue->RemoveChild(child)) {
            if (oldParent->IsContainer()) {
                auto* old = static_cast<RIr::DisplayObjContainer*>(oldParent);
                const int32_t at = old->GetDisplayList().FindIndexOf(child);
                if (at >= 0)
                    old->GetDisplayList().RemoveAt(old, size_t(at));
            }
        }
        child->SetParent(nullptr);
    }
    const size_t before = target->GetChildCount();
    target->GetDisplayList().InsertAt(target, index, child);
    if (target->GetChildCount() == before)
        return false;
    JoinedContainer(container, child);
    return true;
}

bool DisplayGlue::SetChildIndex(AS3DisplayObj* container, RIr::DisplayObjectBase* child, size_t index) {
    RIr::DisplayObjectBase* owner = container ? container->GetDisplayObject() : nullptr;
    if (!owner || !container->AsContainer() || !owner->IsContainer() || !child)
        return false;
    auto* target = static_cast<RIr::DisplayObjContainer*>(owner);
    RIr::DisplayList& list = target->GetDisplayList();
    const int32_t from = list.FindIndexOf(child);
    if (from < 0)
        return false;
    const size_t last = target->GetChildCount() - 1;
    if (index > last)
        index = last;
    if (size_t(from) == index)
        return true;
    Ptr<RIr::DisplayObjectBase> hold(child);
    list.RemoveAt(target, size_t(from));
    list.InsertAt(target, index, child);
    JoinedContainer(container, child);
    return true;
}

bool DisplayGlue::SwapChildren(AS3DisplayObj* container, RIr::DisplayObjectBase* a,
                               RIr::DisplayObjectBase* b) {
    RIr::DisplayObjectBase* owner = container ? container->GetDisplayObject() : nullptr;
    if (!owner || !container->AsContainer() || !owner->IsContainer() || !a || !b)
        return false;
    RIr::DisplayList& list = static_cast<RIr::DisplayObjContainer*>(owner)->GetDisplayList();
    const int32_t ia = list.FindIndexOf(a);
    const int32_t ib = list.FindIndexOf(b);
    if (ia < 0 || ib < 0)
        return false;
    return SwapChildrenAt(container, size_t(ia), size_t(ib));
}

bool DisplayGlue::SwapChildrenAt(AS3DisplayObj* container, size_t a, size_t b) {
    RIr::DisplayObjectBase* owner = container ? container->GetDisplayObject() : nullptr;
    if (!owner || !container->AsContainer() || !owner->IsContainer())
        return false;
    auto* target = static_cast<RIr::DisplayObjContainer*>(owner);
    const size_t count = target->GetChildCount();
    if (a >= count || b >= count)
        return false;
    Ptr<RIr::DisplayObjectBase> first(target->GetChildAt(a));
    Ptr<RIr::DisplayObjectBase> second(target->GetChildAt(b));
    if (!target->GetDisplayList().SwapEntries(target, a, b))
        return false;
    first->SetAcceptTimelineMoves(false);
    second->SetAcceptTimelineMoves(false);
    target->GetDisplayList().SetListFlags(RIr::DisplayList::kListHasUndepthed |
                                          RIr::DisplayList::kListDepthIndexStale);
    // The play order follows the list order.
    for (RIr::DisplayObjectBase* moved : {first.Get(), second.Get()}) {
        if (!moved->IsInteractive() || !static_cast<RIr::InteractiveObject*>(moved)->IsInPlayList())
            continue;
        auto* interactive = static_cast<RIr::InteractiveObject*>(moved);
        interactive->RemoveFromPlayLists();
        AddToPlayList(container, interactive);
        interactive->UpdateOptimizedPlayList();
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
