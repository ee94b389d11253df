// MovieClipLoader: loads movies into clips and levels through the movie's load queue and tells
// its listeners how each load goes (onLoadStart, onLoadProgress, onLoadComplete, onLoadInit,
// onLoadError), keeping the bytes of each target for getProgress. Also the MovieClip natives
// that load (loadMovie, unloadMovie, loadVariables) and the target-path walk they share. Script
// thread only.
#pragma once

#include <cstdint>

#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
}

namespace AS2 {

class MovieClipLoaderObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kMovieClipLoader; }

    struct Progress {
        String target; // the clip's path, compared by exact text
        int32_t bytesLoaded = 0;
        int32_t bytesTotal = 0;
    };

    // The listeners hear each event with the clip (null: none) and the event's arguments.
    void NotifyOnLoadStart(Environment* env, RIr::DisplayObjectBase* clip);
    void NotifyOnLoadProgress(Environment* env, RIr::DisplayObjectBase* clip, int32_t loaded, int32_t total);
    void NotifyOnLoadComplete(Environment* env, RIr::DisplayObjectBase* clip, int32_t status);
    void NotifyOnLoadInit(Environment* env, RIr::DisplayObjectBase* clip);
    void NotifyOnLoadError(Environment* env, RIr::DisplayObjectBase* clip, const char* code, int32_t status);

    // Null when the target never reported.
    const Progress* FindProgress(const char* target) const;

    // The loader the value names, else null.
    static MovieClipLoaderObject* FromValue(const Value& value, Environment* env);

private:
    void SetProgress(RIr::DisplayObjectBase* clip, int32_t loaded, int32_t total);
    void Broadcast(Environment* env, const char* event, RIr::DisplayObjectBase* clip, const Value* extra,
                   int32_t extraCount);

    Array<Progress> progress_;
};

// The display object a target path names from the environment's target: "" the target itself
// (none with kEmptyPathIsNone), "/" from the root, components split at '/' and at single dots
// (".." stays inside a component). Two separators in a row end the walk at the object reached,
// logging "Invalid path '%s'" unless kNoInvalidPathLog. Null when a component names nothing.
enum FindTargetFlag : uint32_t { kFindEmptyPathIsNone = 2, kFindNoInvalidPathLog = 4 };
RIr::DisplayObjectBase* FindTarget(Environment* env, const char* path, uint32_t flags);

// The MovieClip prototype's loading natives.
void MovieClipLoadMovie(const FnCall& call);
void MovieClipUnloadMovie(const FnCall& call);
void MovieClipLoadVariables(const FnCall& call);

// Enters "MovieClipLoader" on the global object, built on first use.
bool RegisterMovieClipLoaderClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
