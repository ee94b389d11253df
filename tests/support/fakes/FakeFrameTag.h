// Timeline stand-ins: frame tags that record their execution and place or remove list children,
// the storage they live in (frame tags are placed in tag memory), and a timeline of such frames.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rir/display/DisplayObjContainer.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/tags/place/FrameTag.h"
#include "support/fakes/FakeInteractiveMovie.h"

namespace Rediduduv {
namespace Test {

// Records "name" in the log when executed; a place tag also puts a FakeListChild at its depth
// (or, when one is there, keeps it: clears its removal mark and moves it to x), a remove tag
// takes the child at its depth away.
class FakeFrameTag : public RIr::FrameTag {
public:
    enum Kind { kRecord, kPlace, kRemove };

    FakeFrameTag(std::vector<std::string>* log, std::string name, Kind kind, int32_t depth, float x)
        : log_(log), name_(std::move(name)), kind_(kind), depth_(depth), x_(x) {}

    void Execute(RIr::DisplayObjectBase* target) override {
        log_->push_back(name_);
        if (kind_ == kRecord || !target || !target->IsContainer())
            return;
        auto* container = static_cast<RIr::DisplayObjContainer*>(target);
        RIr::DisplayList& list = container->GetDisplayList();
        if (kind_ == kRemove) {
            container->RemoveDisplayObjectAtDepth(depth_, RIr::DisplayList::kAnyId);
            return;
        }
        RIr::PlaceObjectInfo place;
        place.depth = depth_;
        place.matrix = Render::Matrix2x4::Translation(x_, 0.0f);
        if (RIr::DisplayObjectBase* existing = list.GetAtDepth(depth_)) {
            if (existing->HasFlag(RIr::DisplayObjectBase::kFlagMarkedForRemoval)) {
                existing->ClearFlags(RIr::DisplayObjectBase::kFlagMarkedForRemoval);
                container->ReinsertChildIntoRenderTree(existing);
            }
            existing->SetMatrix(place.matrix);
            return;
        }
        auto* movie = static_cast<FakeInteractiveMovie*>(container->GetInteractiveMovie());
        Ptr<FakeListChild> child = AdoptRef(new FakeListChild(movie, container, depth_));
        child->SetCreateFrame(int32_t(container->GetCurrentFrame()));
        list.AddDisplayObject(container, place, child, false);
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    Kind kind_;
    int32_t depth_;
    float x_;
};

// Owns the memory of the tags a test makes.
class FakeTagStore {
public:
    FakeTagStore() = default;
    FakeTagStore(const FakeTagStore&) = delete;
    FakeTagStore& operator=(const FakeTagStore&) = delete;
    ~FakeTagStore() {
        for (size_t i = tags_.size(); i-- > 0;)
            tags_[i]->~FakeFrameTag();
    }

    FakeFrameTag* Make(std::vector<std::string>* log, const std::string& name,
                       FakeFrameTag::Kind kind = FakeFrameTag::kRecord, int32_t depth = 0, float x = 0.0f) {
        memory_.push_back(
            std::make_unique<std::max_align_t[]>(sizeof(FakeFrameTag) / sizeof(std::max_align_t) + 1));
        FakeFrameTag* tag = new (memory_.back().get()) FakeFrameTag(log, name, kind, depth, x);
        tags_.push_back(tag);
        return tag;
    }

private:
    std::vector<std::unique_ptr<std::max_align_t[]>> memory_;
    std::vector<FakeFrameTag*> tags_;
};

// A timeline whose frames hold the tags the test adds; everything is loaded unless the test says.
class FakeTimeline : public RIr::FrameTimeline {
public:
    explicit FakeTimeline(uint32_t frameCount, uint32_t typeCode = RIr::kResourceTypeSpriteDef)
        : frames(frameCount), initTags(frameCount), loadingFrame(frameCount), typeCode_(typeCode) {}

    uint32_t GetResourceTypeCode() const override { return typeCode_; }
    int32_t GetCharacterType() const override { return kCharacterSprite; }
    int32_t GetVersion() const override { return 10; }
    uint32_t GetFrameCount() const override { return uint32_t(frames.size()); }
    RIr::FrameTagList GetFrameTags(uint32_t frame) const override {
        RIr::FrameTagList list;
        if (frame < frames.size() && frame < loadingFrame && !frames[frame].empty()) {
            list.tags = const_cast<RIr::FrameTag**>(frames[frame].data());
            list.count = uint32_t(frames[frame].size());
        }
        return list;
    }
    bool GetInitActionTags(RIr::FrameTagList* out, uint32_t frame) const override {
        if (frame >= initTags.size() || initTags[frame].empty())
            return false;
        out->tags = const_cast<RIr::FrameTag**>(initTags[frame].data());
        out->count = uint32_t(initTags[frame].size());
        return true;
    }
    bool FindLabeledFrame(const char* label, uint32_t* frame, bool) const override {
        auto it = labels.find(label);
        if (it == labels.end())
            return false;
        *frame = it->second;
        return true;
    }
    bool GetFrameLabel(uint32_t, String*, uint32_t*) const override { return false; }
    Array<String>* GetFrameLabels(uint32_t, Array<String>*) const override { return nullptr; }
    uint32_t GetLoadingFrame() const override { return loadingFrame; }
    uint32_t GetSwfFlags() const override { return 0; }

    void Add(uint32_t frame, RIr::FrameTag* tag) { frames.at(frame).push_back(tag); }

    std::vector<std::vector<RIr::FrameTag*>> frames;
    std::vector<std::vector<RIr::FrameTag*>> initTags;
    std::map<std::string, uint32_t> labels;
    uint32_t loadingFrame;

private:
    uint32_t typeCode_;
};

} // namespace Test
} // namespace Rediduduv
