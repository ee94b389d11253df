// flash.display.Loader: loads a movie or an image (from a URL or from bytes) through the movie
// root's load queue and shows it as its only child; its content loader info reports the load.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/display/DisplayClasses.h"

namespace Rediduduv {
class TextFormat;

namespace RIr {
class MovieDefImpl;
} // namespace RIr

namespace AS3 {

// The sweep of the movie's interned text formats when a Loader unloads a movie: a format whose
// cached font handle names a font of the unloaded definition leaves the interning set, so that
// no shared format keeps reaching into that movie. Game thread.
class TextFormatUnloadFilter {
public:
    explicit TextFormatUnloadFilter(const RIr::MovieDefImpl* unloaded) : unloaded_(unloaded) {}
    // False only for a format whose cached font handle's source definition is the unloaded one.
    bool Keep(const TextFormat& format) const;
    bool operator()(const TextFormat* format) const { return Keep(*format); }

private:
    const RIr::MovieDefImpl* unloaded_;
};

class LoaderInstance final : public DisplayObjectInstance {
public:
    explicit LoaderInstance(InstanceTraits* traits) : DisplayObjectInstance(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static LoaderInstance* FromObject(GCObject* object) { return dynamic_cast<LoaderInstance*>(object); }

    // Null for a Loader the player made.
    LoaderInfoInstance* GetContentLoaderInfo() const {
        return static_cast<LoaderInfoInstance*>(contentLoaderInfo_.Get());
    }
    // The content loader info, the player sprite in the play list.
    void PostConstruct(bool madeByPlayer);
    // The player sprite, made on first call; null when the movie has no script root.
    RIr::DisplayObjectBase* MakeDisplayObject();

    // The load's events, each nothing without a content loader info.
    void DispatchOpen();
    void DispatchProgress(uint32_t loaded, uint32_t total);
    void DispatchInit(RIr::DisplayObjectBase* content);
    void DispatchComplete();
    void DispatchIOError(const char* url);

    // Removes the content (unload, and with stop the clean-up of unloadAndStop).
    void Unload(bool stop, bool gc);

private:
    GCPtr<> contentLoaderInfo_;
};

// Method codes of load requests.
enum LoadMethod : int32_t { kLoadMethodOther = 0, kLoadMethodGet = 1, kLoadMethodPost = 2, kLoadMethodPut = 3,
                            kLoadMethodDelete = 4 };
// The code of a method name, compared upper-cased.
int32_t LoadMethodCode(const char* method);

extern const NativeClassDesc kLoaderClassDesc;

} // namespace AS3
} // namespace Rediduduv
