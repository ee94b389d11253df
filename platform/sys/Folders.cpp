// Folder operations over POSIX calls.
#include "platform/sys/Folders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Rediduduv::Platform {

// Runs folder and file operations on paths that may use backslashes. The operations that take a
// path convert it here first, and a null path becomes an empty string. LocalAppDataFolder relies
// on CreatePath, which in turn uses IsFolder to tell an existing folder from something else in the
// way.
std::string Folders::NativePath(const char* path) {
    std::string result = path ? path : "";
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

std::string Folders::LocalAppDataFolder() {
    std::string folder;
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        folder = data;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) {
            struct passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !*home)
            return std::string();
        folder = home;
        folder += "/.local/share";
    }
    // Trailing slashes go, but a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    CreatePath(folder.c_str());
    return folder;
}

std::string Folders::CurrentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            std::string result(buffer.data());
            if (result.empty() || result.back() != '/')
                result += '/';
            return result;
        }
        // Only ERANGE, a buffer too small, is worth another try; the size doubles from 256 until
        // it has passed 1 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return "./";
        buffer.resize(buffer.size() * 2);
    }
}

int Folders::CreatePath(const char* path) {
    std::string native = NativePath(path);
    if (native.empty())
        return ENOENT;
    // Create each component in turn; an existing folder along the way is fine.
    for (size_t i = 1; i <= native.size(); ++i) {
        // A part ends at a '/' or at the end of the string: "/a/b" makes "/a" at i = 2 and "/a/b"
        // at i = 4. Starting at 1 skips the root, and for "a//b" the part "a/" is passed over
        // below.
        if (i != native.size() && native[i] != '/')
            continue;
        std::string part = native.substr(0, i);
        if (part.empty() || part.back() == '/')
            continue;
        if (mkdir(part.c_str(), 0755) != 0) {
            int error = errno;
            if (error == EEXIST) {
                // mkdir reports EEXIST for a plain file as well, and nothing can be created
                // beneath that.
                if (!IsFolder(part.c_str()))
                    return ENOTDIR;
                continue;
            }
            return error;
        }
    }
    return 0;
}

int Folders::DeleteFile(const char* path) {
    std::string native = NativePath(path);
    return unlink(native.c_str()) == 0 ? 0 : errno;
}

int Folders::RemoveEmptyFolder(const char* path) {
    std::string native = NativePath(path);
    return rmdir(native.c_str()) == 0 ? 0 : errno;
}

bool Folders::IsFolder(const char* path) {
    std::string native = NativePath(path);
    struct stat info;
    return stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace Rediduduv::Platform
