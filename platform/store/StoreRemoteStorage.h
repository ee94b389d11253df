// The store's cloud files, kept as plain files in the "remote" folder of the store's data
// folder, and the cloud-enabled flags. Names are single file names (no separators, "." or
// ".."). Any thread: each file is written whole under a temporary name, then renamed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/store/StoreInterfaces.h"

namespace Rediduduv::Platform {

class StoreRemoteStorage : public StoreInterface {
public:
    static constexpr const char* kVersion = "STEAMREMOTESTORAGE_INTERFACE_VERSION014";
    static constexpr const char* kFolderName = "remote";
    static constexpr size_t kMaxNameLength = 260;
    static constexpr int32_t kMaxFileSize = 100 * 1024 * 1024;

    StoreRemoteStorage() : StoreInterface(kVersion) {}

    // Replaces the file. False for a bad name or count, or when the file cannot be written.
    bool FileWrite(const char* name, const void* data, int32_t count);
    // Bytes read (at most count); 0 when there is no such file or it cannot be read.
    int32_t FileRead(const char* name, void* data, int32_t count);
    // 0 when there is no such file.
    int32_t GetFileSize(const char* name);
    bool FileExists(const char* name);
    bool IsCloudEnabledForAccount();
    bool IsCloudEnabledForApp();
};

} // namespace Rediduduv::Platform
