// flash.external.ExtensionContext: a context of a native extension of the host, named by an
// extension id and a context type; calls, data and disposal go to the host's
// ExtensionContextState when one is installed. Live contexts are listed with the movie root so
// the host's status events find them.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "rir/string/ASString.h"
#include "rir/movie/InputEventQueue.h"

namespace Rediduduv {
namespace AS3 {

class MovieRootServices;

class ExtensionContext : public EventDispatcher {
public:
    explicit ExtensionContext(InstanceTraits* traits);
    ~ExtensionContext() override;

    static ExtensionContext* FromValue(const AS3Value& v);

    // Leaves the movie root's list and tells the host, once for the context's whole life.
    void Dispose();

    const RIr::ASString& GetExtensionId() const { return extensionId_; }
    const RIr::ASString& GetContextType() const { return contextType_; }
    bool IsContextTypeNull() const { return contextTypeNull_; }
    void SetIds(const RIr::ASString& extensionId, const RIr::ASString& contextType, bool contextTypeNull);
    // The last live context of the root with these ids (a null context type matches an empty
    // searched type); null when there is none.
    static ExtensionContext* FindLive(MovieRootServices& root, const char* extensionId,
                                      const char* contextType);
    // A status event from the host: words 0 and 1 the extension id and context type, 2 and 3 the
    // code and level (texts; the movie frees the last two after the call).
    static void DeliverStatus(MovieRootServices& root, const RIr::InputEventRecord& record);

private:
    RIr::ASString extensionId_;
    RIr::ASString contextType_;
    bool contextTypeNull_ = false;
    bool disposed_ = false;
};

extern const NativeClassDesc kExtensionContextClassDesc;

} // namespace AS3
} // namespace Rediduduv
