// Well-known folders and folder operations on UTF-8 paths ('\' is taken as '/'): the local
// application data folder, creating a path with its parents, deleting files and empty
// folders. Results are 0 or the system's error number. Any thread.
#pragma once

#include <string>

namespace Rediduduv::Platform {

class Folders {
public:
    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; created when missing.
    // "" when no home folder is known.
    static std::string LocalAppDataFolder();
    // The working directory with a trailing '/', "./" when it cannot be read.
    static std::string CurrentDirectory();

    // Creates the folder and every missing parent; an existing folder is success.
    static int CreatePath(const char* path);
    static int DeleteFile(const char* path);
    static int RemoveEmptyFolder(const char* path);
    static bool IsFolder(const char* path);

    // The path with '\' turned into '/'.
    static std::string NativePath(const char* path);
};

} // namespace Rediduduv::Platform
