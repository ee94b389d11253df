// DirectorySearch over opendir/readdir with our own wildcard match, so that '[' and other
// shell pattern characters are plain letters as in game content's file patterns.
#include "platform/sys/DirectorySearch.h"

#include <cstring>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "platform/sys/Folders.h"

namespace Rediduduv::Platform {

namespace {

char DirectorySearchFold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

DirectorySearch::~DirectorySearch() {
    Close();
}

bool DirectorySearch::Open(const char* folder, const char* pattern) {
    Close();
    std::string native = Folders::NativePath(folder);
    // assign(1, c): GCC 12 at -O3 misreads the copy of a one-character literal as overlapping.
    if (native.empty())
        native.assign(1, '.');
    if (pattern && std::strcmp(pattern, "*.*") != 0)
        pattern_ = pattern;
    else
        pattern_.assign(1, '*');
    DIR* dir = opendir(native.c_str());
    if (!dir) {
        error_ = errno;
        return false;
    }
    error_ = 0;
    dir_ = dir;
    return true;
}

const char* DirectorySearch::Next(bool* isFolder) {
    DIR* dir = static_cast<DIR*>(dir_);
    if (!dir)
        return nullptr;
    while (struct dirent* entry = readdir(dir)) {
        if (!MatchesPattern(pattern_.c_str(), entry->d_name))
            continue;
        if (isFolder) {
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat info;
                *isFolder = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
            } else {
                *isFolder = entry->d_type == DT_DIR;
            }
        }
        return entry->d_name;
    }
    return nullptr;
}

void DirectorySearch::Close() {
    if (dir_) {
        closedir(static_cast<DIR*>(dir_));
        dir_ = nullptr;
    }
}

bool DirectorySearch::MatchesPattern(const char* pattern, const char* name) {
    if (!pattern || !name)
        return false;
    // Greedy match with one back-track point: the last '*' seen.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && DirectorySearchFold(*pattern) == DirectorySearchFold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

} // namespace Rediduduv::Platform
