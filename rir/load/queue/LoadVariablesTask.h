// LoadVariablesTask: the worker half of a script's text (variables) load: reads a URL whole and
// decodes it as text for its queue entry.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"
#include "rir/load/queue/LoaderTask.h"

namespace Rediduduv {
namespace RIr {

// Execute runs once on a worker; the game thread reads the results only after IsDone answered
// true (the flag is stored after every result, and read before them).
class LoadVariablesTask : public LoaderTask {
public:
    LoadVariablesTask(LoadStates* loadStates, const String& parentPath, const String& url);

    void Execute() override;

    bool IsDone() const;
    const String& GetText() const { return text_; }
    int32_t GetByteCount() const { return byteCount_; }
    bool GetSuccess() const { return success_; }
    const String& GetURL() const { return url_; }

private:
    String parentPath_;
    String url_;
    String text_;
    int32_t byteCount_ = 0;
    volatile int32_t done_ = 0;
    bool success_ = false;
};

} // namespace RIr
} // namespace Rediduduv
