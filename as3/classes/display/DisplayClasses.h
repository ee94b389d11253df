// The display classes a movie's start needs, declared as far as that path reaches them: the
// class chain from EventDispatcher to MovieClip and Stage, LoaderInfo and TextField. MovieClip
// keeps frame scripts (addFrameScript) and its play state; the rest have no members yet.
#pragma once

#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/object/NativeDesc.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace RIr {
class MovieDefImpl;
}
}

namespace Rediduduv {
namespace AS3 {

class VM;
class VMAppDomain;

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

// flash.display.LoaderInfo: what a Loader's load (or the root clip's own movie) reports. Until
// "init" sets the content the getters answer the values the last "progress" stored; from then on
// they read the content's movie definition live.
class LoaderInfoInstance : public EventDispatcher {
public:
    explicit LoaderInfoInstance(InstanceTraits* traits);
    ~LoaderInfoInstance() override;
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static LoaderInfoInstance* FromObject(GCObject* object) {
        return dynamic_cast<LoaderInfoInstance*>(object);
    }

    AS3Object* GetContent() const { return static_cast<AS3Object*>(content_.Get()); }
    void SetContent(AS3Object* content) { content_ = content; }
    AS3Object* GetLoader() const { return static_cast<AS3Object*>(loader_.Get()); }
    void SetLoader(AS3Object* loader) { loader_ = loader; }
    VMAppDomain* GetAppDomain() const { return domain_.Get(); }
    void SetAppDomain(VMAppDomain* domain) { domain_ = domain; }
    // The content's movie definition; null without content.
    RIr::MovieDefImpl* GetContentMovieDef() const;
    uint32_t GetBytesLoaded() const;
    uint32_t GetBytesTotal() const;

    // Takes the content and tells its listeners "init".
    void SetContentAndDispatchInit(AS3Object* content);
    void DispatchOpen();
    // With a "progress" listener: stores both counts and tells it; nothing without one.
    void DispatchProgress(uint32_t loaded, uint32_t total);
    // The new content's script object (made when missing) becomes the content, then "init".
    void DispatchInit(RIr::DisplayObjectBase* content);
    // Only once the content is set.
    void DispatchComplete();
    // "ioError" with "Error reading <url>", listened to or not.
    void DispatchIOError(const char* url);

private:
    bool Listens(const char* type) const;
    void DispatchOwnEvent(const char* className, const char* type, uint32_t argc, AS3Value* extra);

    GCPtr<> content_;
    GCPtr<> loader_;
    GCPtr<VMAppDomain> domain_;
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
