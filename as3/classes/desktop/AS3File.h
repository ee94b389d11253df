// flash.filesystem.File: a location as a URL ("file:///", "app:/", "app-storage:/") or a native
// path. Paths keep "\" as script sees them; the kernel gets "/" when it opens or examines a file,
// and only paths inside the game and save folders are examined at all.
#pragma once

#include <cstdint>
#include <string>

#include "as3/classes/net/FileReference.h"

namespace Rediduduv {
namespace AS3 {

class AS3File : public FileReference {
public:
    enum LocationKind : int32_t { kPlain = 0, kApplication = 1, kApplicationStorage = 2 };

    explicit AS3File(InstanceTraits* traits);

    static AS3File* FromValue(const AS3Value& v);

    int32_t GetKind() const { return kind_; }
    bool IsDownloaded() const { return downloaded_; }
    void SetDownloaded(bool downloaded) { downloaded_ = downloaded; }

    // The url setter: kind from the prefix, the rest URI-decoded, "/" made "\", then the status
    // query. False with ArgumentError 1052 pending when the decoding fails.
    bool SetUrl(const RIr::ASString& url);
    // The nativePath setter: kind 0, "/" made "\", no status query.
    void SetNativePath(const RIr::ASString& path);
    void SetLocation(int32_t kind, const RIr::ASString& path) {
        kind_ = kind;
        path_ = path;
    }
    // The path as script sees it: kinds 1 and 2 joined to the script directory.
    std::string GetNativePath() const;
    // The path the kernel opens ("\" as "/"); empty when it lies outside the game and save
    // folders, which the status query and the file stream then treat as missing.
    std::string GetKernelPath() const;

    // The directory the application locations are relative to: the game folder, "./" without one.
    static std::string GetScriptDirectory(VM& vm);
    // Joins directory and path with one "\" (only "\" counts as a separator).
    static std::string JoinPath(const std::string& directory, const std::string& path);

private:
    bool downloaded_ = false;
    int32_t kind_ = kPlain;
};

extern const NativeClassDesc kFileClassDesc;

} // namespace AS3
} // namespace Rediduduv
