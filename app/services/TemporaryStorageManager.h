// Downloaded data kept as files for game script: each store writes the bytes to a new file,
// named by a counter, in the "Temp" folder of the save folder and reports its path. The folder
// is emptied at start-up and on request. store runs on request threads, several at once; init
// and clearFolder on the game thread. A reader-writer lock keeps stores out of a clear.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>

namespace Rediduduv {

class TemporaryStorageManager {
public:
    // written is false when the file could not be written whole (the path then names no file
    // or a partial one).
    using Completion = std::function<void(const std::u16string& path, bool written)>;

    explicit TemporaryStorageManager(std::u16string folder = std::u16string());
    TemporaryStorageManager(const TemporaryStorageManager&) = delete;
    TemporaryStorageManager& operator=(const TemporaryStorageManager&) = delete;

    // The process-wide manager, created on first use (with no folder) and never destroyed.
    static TemporaryStorageManager& getInstance();

    // The folder becomes getTemporaryStorageBase() + "/Temp", emptied; numbering restarts at 0.
    void init();
    // The same with the folder given, for tests.
    void initAt(const std::u16string& folder);
    // Writes count bytes to the next numbered file and calls completion with its path and
    // whether it was written, on this thread, before returning; also when the file could not be
    // written (then false, logged). Before init the path is empty.
    bool store(const void* bytes, int32_t count, const Completion& completion);
    // Deletes the folder's files and the folder, then creates it again. Numbering goes on.
    void clearFolder();

    std::u16string getFolder() const;

private:
    void clearFolderLocked();

    mutable std::shared_mutex lock_; // folder_ and the folder's contents against a clear
    std::u16string folder_;
    std::atomic<int32_t> counter_{0};
};

} // namespace Rediduduv
