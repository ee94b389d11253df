// The display classes a movie's start needs, declared as far as that path reaches them: the
// class chain from EventDispatcher to MovieClip and Stage, LoaderInfo and TextField. MovieClip
// keeps frame scripts (addFrameScript) and its play state; the rest have no members yet.
#pragma once

#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/object/NativeDesc.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// The native record of every display class instance: an event dispatcher whose display node is
// the glue of the display object the instance stands for (none for an object made by script
// alone, which then dispatches at its target only).
class DisplayObjectInstance : public EventDispatcher {
public:
    explicit DisplayObjectInstance(InstanceTraits* traits) : EventDispatcher(traits) {}
    // Releases the player object, after the running collection when one runs.
    ~DisplayObjectInstance() override;
    EventDisplayNode* GetDisplayNode() const override;
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static DisplayObjectInstance* FromObject(GCObject* object) {
        return dynamic_cast<DisplayObjectInstance*>(object);
    }
    // The object's own LoaderInfo (the root clip's and the stage's); null for the others.
    AS3Object* GetOwnLoaderInfo() const { return static_cast<AS3Object*>(loaderInfo_.Get()); }
    void SetOwnLoaderInfo(AS3Object* info) { loaderInfo_ = info; }
    // Its own, else the first one up the display parents; null when there is none.
    AS3Object* FindLoaderInfo() const;
    // The player display object this instance stands for; null for an object made by script
    // alone.
    RIr::DisplayObjectBase* GetDisplayObject() const;
    // The counted hold on the player object: an object that script took off every list lives as
    // long as its script object.
    void BindDisplayObject(RIr::DisplayObjectBase* object);

    // A container's visit: during a collection, the counted holds of its children's glue (the
    // container holds no reference of its own to them); nothing outside one.
    void VisitChildScriptObjects(GCCollector* collector, GCVisitor visitor);
    // InteractiveObject's contextMenu (null when never set).
    AS3Object* GetContextMenu() const { return static_cast<AS3Object*>(contextMenu_.Get()); }
    void SetContextMenu(AS3Object* menu) { contextMenu_ = menu; }
    // The Graphics the graphics getter made for this object (null before the first read).
    AS3Object* GetGraphics() const { return static_cast<AS3Object*>(graphics_.Get()); }
    void SetGraphics(AS3Object* graphics) { graphics_ = graphics; }

private:
    GCPtr<> loaderInfo_;
    GCPtr<> contextMenu_;
    GCPtr<> graphics_;
    Ptr<RIr::DisplayObjectBase> displayObject_;
};

// flash.display.LoaderInfo as far as a movie's start reaches it: its content and the load
// counts, and the "init", "progress" and "complete" events to its own listeners.
class LoaderInfoInstance : public EventDispatcher {
public:
    explicit LoaderInfoInstance(InstanceTraits* traits) : EventDispatcher(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static LoaderInfoInstance* FromObject(GCObject* object) {
        return dynamic_cast<LoaderInfoInstance*>(object);
    }

    AS3Object* GetContent() const { return static_cast<AS3Object*>(content_.Get()); }
    uint32_t GetBytesLoaded() const { return bytesLoaded_; }
    uint32_t GetBytesTotal() const { return bytesTotal_; }
    // Takes the content and tells its listeners "init".
    void SetContentAndDispatchInit(AS3Object* content);
    void DispatchProgress(uint32_t loaded, uint32_t total);
    void DispatchComplete();

private:
    void DispatchOwnEvent(const char* className, const char* type, uint32_t argc, AS3Value* extra);

    GCPtr<> content_;
    uint32_t bytesLoaded_ = 0;
    uint32_t bytesTotal_ = 0;
};

class LoaderInfoInstanceTraits : public EventDispatcherInstanceTraits {
public:
    LoaderInfoInstanceTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
};

// Gives a display instance its own new LoaderInfo: false when the class is missing or the
// instance could not be made (nothing pending then).
bool AttachLoaderInfo(VM& vm, AS3Object* displayObject);

class DisplayObjectInstanceTraits : public EventDispatcherInstanceTraits {
public:
    DisplayObjectInstanceTraits(VM& vm, const NativeClassDesc& desc)
        : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
    // InteractiveObject and DisplayObjectContainer themselves refuse construction (ArgumentError
    // 2012); their subclasses construct as event dispatchers.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

extern const NativeClassDesc kDisplayObjectClassDesc;
extern const NativeClassDesc kInteractiveObjectClassDesc;
extern const NativeClassDesc kDisplayObjectContainerClassDesc;
extern const NativeClassDesc kSpriteClassDesc;
extern const NativeClassDesc kMovieClipClassDesc;
extern const NativeClassDesc kShapeClassDesc;
// Class names only: the player never makes objects of these, and script-made ones have no
// player object. Made on first use.
extern const NativeClassDesc kMorphShapeClassDesc;
extern const NativeClassDesc kAVM1MovieClassDesc;
extern const NativeClassDesc kStageClassDesc;
extern const NativeClassDesc kLoaderInfoClassDesc;
extern const NativeClassDesc kTextFieldClassDesc;

// Loads the classes above, parents first, into the system domain after the event classes they
// derive from, skipping any the machine already has; false with an error pending.
bool LoadDisplayClasses(VM& vm);

} // namespace AS3
} // namespace Rediduduv
