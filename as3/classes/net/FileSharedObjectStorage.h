// Shared objects kept as files: one file per "localPath:name" key in a "SharedObjects" folder of
// the save folder. The key is escaped into the file name, so no key reaches outside that folder.
#pragma once

#include <string>

#include "as3/classes/net/SharedObjectStorage.h"

namespace Rediduduv {
namespace AS3 {

class FileSharedObjectStorage : public SharedObjectStorage {
public:
    explicit FileSharedObjectStorage(const std::string& saveFolder);

    bool Load(const char* name, const char* localPath, RIr::State* fileOpener, Array<uint8_t>& out) override;
    // Writes a temporary file and renames it over the old one: a failed write leaves the old bytes.
    bool Save(const char* name, const char* localPath, RIr::State* fileOpener, const uint8_t* bytes,
              size_t size) override;

    // The file of a key: every byte outside [A-Za-z0-9_-] as %XX, then ".sol".
    static std::string FileNameOf(const char* name, const char* localPath);
    const std::string& GetFolder() const { return folder_; }

private:
    std::string folder_;
};

} // namespace AS3
} // namespace Rediduduv
