// StoreRemoteStorage: cloud files as plain files in the store's "remote" folder.
#include "platform/store/StoreRemoteStorage.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/store/StoreRuntime.h"

namespace Rediduduv::Platform {

namespace {

// A cloud file name is one plain file name: it cannot reach outside the folder.
bool StoreRemoteValidName(const char* name) {
    if (!name || !*name)
        return false;
    size_t length = strnlen(name, StoreRemoteStorage::kMaxNameLength + 1);
    if (length > StoreRemoteStorage::kMaxNameLength)
        return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    if (strchr(name, '/') || strchr(name, '\\'))
        return false;
    return true;
}

// "" while the store is down or for a bad name.
std::string StoreRemoteFolder(const char* name) {
    if (!StoreRemoteValidName(name)) {
        StoreRuntime::Log("Store: bad cloud file name \"%s\"", name ? name : "(null)");
        return std::string();
    }
    StoreRuntime& runtime = StoreRuntime::Get();
    if (!runtime.IsRunning())
        return std::string();
    return runtime.DataFolder() + "/" + StoreRemoteStorage::kFolderName;
}

} // namespace

bool StoreRemoteStorage::FileWrite(const char* name, const void* data, int32_t count) {
    std::string folder = StoreRemoteFolder(name);
    if (folder.empty())
        return false;
    if (count < 0 || count > kMaxFileSize || (count > 0 && !data)) {
        StoreRuntime::Log("Store: cloud file %s not written: bad byte count %d", name, count);
        return false;
    }
    return StoreRuntime::WriteWholeFile(folder, name, data, static_cast<size_t>(count));
}

int32_t StoreRemoteStorage::FileRead(const char* name, void* data, int32_t count) {
    std::string folder = StoreRemoteFolder(name);
    if (folder.empty() || count <= 0 || !data)
        return 0;
    std::string path = folder + "/" + name;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    size_t read = fread(data, 1, static_cast<size_t>(count), file);
    if (ferror(file)) {
        StoreRuntime::Log("Store: cannot read cloud file %s", path.c_str());
        read = 0;
    }
    fclose(file);
    return static_cast<int32_t>(read);
}

int32_t StoreRemoteStorage::GetFileSize(const char* name) {
    std::string folder = StoreRemoteFolder(name);
    if (folder.empty())
        return 0;
    std::string path = folder + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    if (info.st_size > kMaxFileSize) {
        StoreRuntime::Log("Store: cloud file %s is too large (%lld bytes)", path.c_str(),
                          static_cast<long long>(info.st_size));
        return 0;
    }
    return static_cast<int32_t>(info.st_size);
}

bool StoreRemoteStorage::FileExists(const char* name) {
    std::string folder = StoreRemoteFolder(name);
    if (folder.empty())
        return false;
    std::string path = folder + "/" + name;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool StoreRemoteStorage::IsCloudEnabledForAccount() {
    StoreRuntime& runtime = StoreRuntime::Get();
    return runtime.IsRunning() && runtime.Settings().cloudEnabledForAccount;
}

bool StoreRemoteStorage::IsCloudEnabledForApp() {
    StoreRuntime& runtime = StoreRuntime::Get();
    return runtime.IsRunning() && runtime.Settings().cloudEnabledForApp;
}

} // namespace Rediduduv::Platform
