// The "URLLoader" bridge: script's loader object sends one GET or POST through the game's HTTP
// service at a time and hears "onComplete" (the response text, or the path of a temporary file
// holding it) or "onError" on the game thread. Every load carries a serial number that its
// result must match, so results of replaced or closed loads are dropped. Game thread, except the
// continuations, which run on request threads and only store files and post.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/http/HTTPRequestStringGrabber.h"

namespace Rediduduv {

class TemporaryStorageManager;

class NativeOverrideURLLoader : public AbstractNativeOverride {
public:
    NativeOverrideURLLoader(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                            const RIr::Value& scriptObject);
    ~NativeOverrideURLLoader() override;

    void loadNative(const RIr::HostCallParams& params);
    void closeNative(const RIr::HostCallParams& params);

private:
    // Posts the end of load serial: onComplete with text when complete, else onError.
    void postResult(uint32_t serial, bool complete, std::string text);
    void finish(uint32_t serial, bool complete, const std::string& text);
    void cancelRequest();

    HTTPRequestStringGrabber* http_;
    TemporaryStorageManager* storage_;
    HTTPRequestStringGrabber::Canceller canceller_;
    uint32_t serial_ = 0;     // of the pending load; 0 when idle
    uint32_t nextSerial_ = 0; // game thread
};

} // namespace Rediduduv
