// TemporaryStorageManager: numbered files in the temporary folder and clearing the folder.
#include "app/services/TemporaryStorageManager.h"

#include <cstdio>
#include <mutex>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/shell/SystemSpecific.h"
#include "app/shell/WideText.h"
#include "platform/sys/Folders.h"

namespace Rediduduv {

// Hands out numbered files in one folder that can be emptied while other threads write. Stores
// share the lock and so run side by side, kept apart by the atomic counter; initAt and clearFolder
// take it exclusively and wait for files in progress. A folder must be set before store can write
// anything.
TemporaryStorageManager::TemporaryStorageManager(std::u16string folder) : folder_(std::move(folder)) {}

TemporaryStorageManager& TemporaryStorageManager::getInstance() {
    static TemporaryStorageManager* instance = new TemporaryStorageManager();
    return *instance;
}

void TemporaryStorageManager::init() {
    initAt(getTemporaryStorageBase() + u"/Temp");
}

void TemporaryStorageManager::initAt(const std::u16string& folder) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    counter_.store(0, std::memory_order_relaxed);
    folder_ = folder;
    // The lock is already held and is not recursive, so clearFolder must not be called here.
    clearFolderLocked();
}

std::u16string TemporaryStorageManager::getFolder() const {
    std::shared_lock<std::shared_mutex> hold(lock_);
    return folder_;
}

void TemporaryStorageManager::clearFolder() {
    std::unique_lock<std::shared_mutex> hold(lock_);
    clearFolderLocked();
}

void TemporaryStorageManager::clearFolderLocked() {
    if (folder_.empty()) {
        GameLog::warning("TemporaryStorageManager::clearFolder - no folder yet\n");
        return;
    }
    SystemSpecific::rmdirPath(folder_);
    // The folder has to exist again before the lock is released, since fopen does not create
    // folders.
    SystemSpecific::mkdirPath(folder_);
}

bool TemporaryStorageManager::store(const void* bytes, int32_t count, const Completion& completion) {
    // Relaxed order is enough because only distinct numbers matter: two simultaneous stores get,
    // say, 0 and 1. A store that fails still uses up its number.
    int32_t number = counter_.fetch_add(1, std::memory_order_relaxed);
    std::u16string path;
    bool written = false;
    {
        std::shared_lock<std::shared_mutex> hold(lock_);
        if (folder_.empty()) {
            GameLog::error("TemporaryStorageManager::store - no folder yet, %d bytes dropped\n", count);
        } else {
            path = folder_ + u"/" + WideText::FromUtf8(std::to_string(number));
            std::string native = Platform::Folders::NativePath(WideText::ToUtf8(path).c_str());
            GameLog::print("TemporaryStorageManager::store %d bytes at file %s", count, native.c_str());
            // Null bytes with a count of 0 are accepted and give an empty file.
            if (count < 0 || (count > 0 && !bytes)) {
                GameLog::error("TemporaryStorageManager::store - bad byte count %d\n", count);
            } else if (FILE* file = fopen(native.c_str(), "wb")) {
                size_t size = static_cast<size_t>(count);
                written = size == 0 || fwrite(bytes, 1, size, file) == size;
                // fclose writes out buffered data and can fail after a full fwrite. It stands
                // first in the expression so that the file is closed after a short write too.
                written = fclose(file) == 0 && written;
                if (!written) {
                    // No partial file is left to look like a download.
                    std::remove(native.c_str());
                    GameLog::error("TemporaryStorageManager::store - cannot write %s\n", native.c_str());
                }
            } else {
                GameLog::error("TemporaryStorageManager::store - cannot open %s\n", native.c_str());
            }
        }
    }
    // The lock is released by now, so the completion may itself call clearFolder or store without
    // deadlock.
    if (completion)
        completion(path, written);
    return written;
}

} // namespace Rediduduv
