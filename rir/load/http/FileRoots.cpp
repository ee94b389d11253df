// FileRoots: normalising a path and testing it against the two roots.
#include "rir/load/http/FileRoots.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "kernel/string/StringHash.h"

namespace Rediduduv {
namespace RIr {

namespace {

bool FileRootIsBelow(const std::filesystem::path& root, const std::filesystem::path& target) {
    auto r = root.begin(), t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        if (r->empty() && std::next(r) == root.end())
            break; // a trailing separator
        if (t == target.end() || *r != *t)
            return false;
    }
    return true;
}

std::filesystem::path FileRootNormalised(const char* path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::filesystem::path() : p;
}

// The normalising resolves links only where they lead somewhere: a link to nothing anywhere on
// the path, or a link as the last component, is where a create or an open would go astray.
bool FollowsAnUncheckedLink(const char* path) {
    std::error_code ec;
    const std::filesystem::path given = std::filesystem::absolute(path, ec);
    if (ec)
        return true;
    std::filesystem::path prefix;
    for (auto part = given.begin(); part != given.end(); ++part) {
        prefix /= *part;
        const std::filesystem::file_status link = std::filesystem::symlink_status(prefix, ec);
        if (ec || !std::filesystem::is_symlink(link))
            continue;
        if (std::next(part) == given.end() || !std::filesystem::exists(prefix, ec))
            return true;
    }
    return false;
}

bool FileRootHasPrefixNoCase(const char* text, const char* prefix) {
    return CompareNoCaseN(text, std::strlen(prefix), prefix) == 0;
}

} // namespace

bool IsPathWithinRoots(const char* path, const String& root1, const String& root2) {
    if (!path || !*path || std::strstr(path, "://"))
        return false;
    if (FollowsAnUncheckedLink(path))
        return false;
    std::filesystem::path target = FileRootNormalised(path);
    if (target.empty())
        return false;
    for (const String* root : {&root1, &root2}) {
        if (root->IsEmpty())
            continue;
        std::filesystem::path r = FileRootNormalised(root->ToCStr());
        if (!r.empty() && FileRootIsBelow(r, target))
            return true;
    }
    return false;
}

String ConfineLoadPath(const String& url, const String& base, const String& gameFolder,
                       const String& saveFolder) {
    const char* text = url.ToCStr();
    if (FileRootHasPrefixNoCase(text, "file://")) {
        text += 7;
        if (FileRootHasPrefixNoCase(text, "localhost/"))
            text += 9;
    }
    // A query names no part of a file.
    std::string name(text);
    const size_t query = name.find('?');
    if (query != std::string::npos)
        name.resize(query);
    if (name.empty())
        return String();
    std::filesystem::path path(name);
    if (path.is_relative())
        path = std::filesystem::path((!base.IsEmpty() ? base : gameFolder).ToCStr()) / path;
    const std::string full = path.lexically_normal().string();
    if (!IsPathWithinRoots(full.c_str(), gameFolder, saveFolder))
        return String();
    return String(full.c_str());
}

} // namespace RIr
} // namespace Rediduduv
