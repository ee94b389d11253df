// Shared objects kept as files: one file per "localPath:name" key in a "SharedObjects" folder of
// the save folder. The key is escaped into the file name, so no key reaches outside that folder,
// and a key too long for a file name is shortened with a hash of the whole key.
#pragma once

#include <string>

#include "as3/classes/net/SharedObjectStorage.h"

namespace Rediduduv {
namespace AS3 {

class FileSharedObjectStorage : public SharedObjectStorage {
public:
    explicit FileSharedObjectStorage(const std::string& saveFolder);

    // A file that cannot be read whole (or is larger than a settings object can be) is set aside.
    bool Load(const char* name, const char* localPath, RIr::State* fileOpener, Array<uint8_t>& out) override;
    // Writes a temporary file and renames it over the old one: a failed write leaves the old bytes.
    bool Save(const char* name, const char* localPath, RIr::State* fileOpener, const uint8_t* bytes,
              size_t size) override;
    // Renames the file to its name with kSetAsideSuffix (replacing an older copy set aside) and logs
    // the file, what was wrong and where it went.
    void SetAside(const char* name, const char* localPath, RIr::State* fileOpener, const char* what) override;

    static constexpr const char* kSetAsideSuffix = ".bad";

    // Longest file name written: the file system's limit for one name, less the temporary
    // file's ".tmp" (or the damaged copy's ".bad").
    static constexpr size_t kMaxFileName = 255 - 4;

    // The file of a key: every byte outside [A-Za-z0-9_-] as %XX, then ".sol". When that is longer
    // than kMaxFileName: as much of the escaped key as fits (never a %XX cut), "+", the 128-bit
    // FNV-1a hash of the key in 32 hexadecimal digits, ".sol". '+' never appears in an escaped
    // key, so a shortened name never equals a whole one.
    static std::string FileNameOf(const char* name, const char* localPath);
    const std::string& GetFolder() const { return folder_; }

private:
    void SetAsideFile(const std::string& path, const char* what);

    std::string folder_;
};

} // namespace AS3
} // namespace Rediduduv
