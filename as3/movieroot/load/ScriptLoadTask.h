// ScriptLoadTask: the worker half of a URLLoader request: the HTTP transfer with the request's
// method, body, headers and content type, or the read of a file inside the game and save
// folders. The game thread settles everything else before the task starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/queue/LoaderTask.h"

namespace Rediduduv {

namespace RIr {
class HttpData;
} // namespace RIr

namespace AS3 {

struct ScriptURLRequest;

// Made on the game thread; Execute runs once on a task-manager worker and touches only the
// task's own copies. The game thread reads the results only after IsDone answered true (the
// flag is stored after every result, and read before them).
class ScriptLoadTask final : public RIr::LoaderTask {
public:
    // url: the request's address as the load states' URL builder made it; base: the folder
    // relative paths resolve against; the two roots bound the files a load may read.
    ScriptLoadTask(RIr::LoadStates* states, const ScriptURLRequest& request, const String& url,
                   const String& base, const String& gameFolder, const String& saveFolder);
    ~ScriptLoadTask() override;

    void Execute() override;

    bool IsDone() const;
    // The final URL (the one "Can't open" names).
    const String& GetURL() const { return url_; }

    // After IsDone: whether the whole body arrived, and the body (a file's bytes may be changed
    // in place by the game thread, and given back early with ReleaseBytes).
    bool GetSuccess() const { return success_; }
    const uint8_t* GetBytes() const;
    uint8_t* GetFileBytes() { return fileBytes_; }
    size_t GetByteCount() const;
    void ReleaseBytes();
    // While a network transfer runs (any thread): its body's bytes so far, and the length its
    // answer declares (0 while unknown).
    uint64_t GetReceivedBytes() const { return progress_.received.load(std::memory_order_relaxed); }
    uint64_t GetDeclaredBytes() const {
        const int64_t declared = progress_.declared.load(std::memory_order_relaxed);
        return declared > 0 ? uint64_t(declared) : 0;
    }
    // After IsDone: the file lay outside the game and save folders.
    bool WasRefused() const { return refused_; }

private:
    void Transfer();
    void ReadFile();

    String url_;
    bool network_ = false;
    // Network: the transfer kind (0 for a method that cannot be sent), the address with any
    // query, and the body.
    int32_t kind_ = 0;
    std::string address_;
    std::string body_;
    Array<String> headers_;
    String contentType_;
    // Files.
    String base_;
    String gameFolder_;
    String saveFolder_;

    Ptr<RIr::HttpData> received_;
    RIr::HttpProgress progress_;
    // A file's bytes, read whole into one block of the global heap (one spare zero byte after
    // them).
    uint8_t* fileBytes_ = nullptr;
    size_t fileSize_ = 0;
    bool success_ = false;
    bool refused_ = false;
    volatile int32_t done_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
