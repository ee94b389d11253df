// Lists the entries of one folder whose names match a wildcard pattern, in the order the
// system returns them ("." and ".." included). One search per object; any thread.
#pragma once

#include <string>

namespace Rediduduv::Platform {

class DirectorySearch {
public:
    DirectorySearch() = default;
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // '\' in the folder is taken as '/', an empty folder is ".". The pattern uses '*' and '?',
    // letters match in either case, and "*.*" matches every name. False (GetError says
    // why) when the folder cannot be read.
    bool Open(const char* folder, const char* pattern);
    // The next matching name, valid until the next call; null at the end.
    const char* Next(bool* isFolder = nullptr);
    void Close();
    int GetError() const { return error_; }

    static bool MatchesPattern(const char* pattern, const char* name);

private:
    void* dir_ = nullptr;
    std::string pattern_;
    int error_ = 0;
};

} // namespace Rediduduv::Platform
