// The file-backed shared-object storage: escaped key names, whole-file reads, and writes through
// a temporary file and a rename.
#include "as3/classes/net/FileSharedObjectStorage.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Far beyond any settings object: a larger file is refused rather than read whole.
constexpr long kMaxStoredBytes = 64L << 20;

} // namespace

FileSharedObjectStorage::FileSharedObjectStorage(const std::string& saveFolder)
    : folder_((std::filesystem::path(saveFolder) / "SharedObjects").string()) {}

std::string FileSharedObjectStorage::FileNameOf(const char* name, const char* localPath) {
    std::string key = localPath ? localPath : "";
    key += ':';
    key += name ? name : "";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(key.size() + 4);
    for (unsigned char c : key) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out += ".sol";
    return out;
}

bool FileSharedObjectStorage::Load(const char* name, const char* localPath, RIr::State*,
                                   Array<uint8_t>& out) {
    const std::filesystem::path path = std::filesystem::path(folder_) / FileNameOf(name, localPath);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= kMaxStoredBytes && std::fseek(f, 0, SEEK_SET) == 0 &&
         out.Resize(size_t(size));
    if (ok && size > 0)
        ok = std::fread(out.GetData(), 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok) {
        Log::LogMessageById(&kLogTypeScriptWarning, "Could not read the shared object file %s\n",
                            path.c_str());
        out.Resize(0);
    }
    return ok;
}

bool FileSharedObjectStorage::Save(const char* name, const char* localPath, RIr::State*, const uint8_t* bytes,
                                   size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::filesystem::path path = std::filesystem::path(folder_) / FileNameOf(name, localPath);
    std::filesystem::path temp = path;
    temp += ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        Log::LogMessageById(&kLogTypeScriptWarning, "Could not write the shared object file %s\n",
                            temp.c_str());
        return false;
    }
    bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        Log::LogMessageById(&kLogTypeScriptWarning, "Could not write the shared object file %s\n",
                            path.c_str());
    }
    return ok;
}

} // namespace AS3
} // namespace Rediduduv
