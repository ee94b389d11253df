// The file-backed shared-object storage: escaped key names (shortened with a hash when too long),
// whole-file reads, and writes through a temporary file and a rename.
#include "as3/classes/net/FileSharedObjectStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Far beyond any settings object: a larger file is refused rather than read whole.
constexpr long kMaxStoredBytes = 64L << 20;

// Used for both the escapes and the hash digits. These characters are part of the names on disk,
// so changing their case would leave existing saves unfound where file names are case-sensitive.
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kExtension[] = ".sol";
// 128 bits at 4 bits a digit.
constexpr size_t kHashDigits = 32;

using Hash128 = unsigned __int128;

// 128-bit FNV-1a: offset basis 0x6c62272e07bb014262b821756295c58d, prime 2^88 + 0x13B.
Hash128 KeyHash(const std::string& key) {
    // The language has no 128-bit literals, so the basis is joined from two 64-bit halves.
    Hash128 hash = Hash128(0x6c62272e07bb0142ULL) << 64 | 0x62b821756295c58dULL;
    const Hash128 prime = Hash128(1) << 88 | 0x13B;
    // Bytes are taken as unsigned: a signed char above 127 would be sign-extended and flip the
    // upper bits of the hash. The product wraps modulo 2^128, as FNV requires.
    for (unsigned char c : key) {
        hash ^= c;
        hash *= prime;
    }
    return hash;
}

} // namespace

FileSharedObjectStorage::FileSharedObjectStorage(const std::string& saveFolder)
    : folder_((std::filesystem::path(saveFolder) / "SharedObjects").string()) {}

// Null parts count as empty. For localPath "/a" and name "b c" the key is "/a:b c" and the file
// "%2Fa%3Ab%20c.sol".
std::string FileSharedObjectStorage::FileNameOf(const char* name, const char* localPath) {
    std::string key = localPath ? localPath : "";
    key += ':';
    key += name ? name : "";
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
    // sizeof counts the terminating zero, hence the - 1. Escaped keys of up to 247 characters pass
    // whole: 247 + 4 = 251.
    if (out.size() + sizeof(kExtension) - 1 <= kMaxFileName) {
        out += kExtension;
        return out;
    }
    // 251 - 4 - 32 - 1 leaves 214 characters of the escaped key. If the cut falls inside an
    // escape, keep drops to 213 or 212, so the '%' goes too.
    size_t keep = kMaxFileName - (sizeof(kExtension) - 1) - kHashDigits - 1;
    // Back off to the start of an escape cut by the limit.
    if (keep >= 1 && out[keep - 1] == '%')
        keep -= 1;
    else if (keep >= 2 && out[keep - 2] == '%')
        keep -= 2;
    out.resize(keep);
    out += '+';
    // Hashes the whole key rather than the shortened text, so long keys that share their first 214
    // escaped characters still get different names, barring a hash collision.
    const Hash128 hash = KeyHash(key);
    for (int shift = 124; shift >= 0; shift -= 4)
        out += kHex[unsigned(hash >> shift) & 15];
    out += kExtension;
    return out;
}

bool FileSharedObjectStorage::Load(const char* name, const char* localPath, RIr::State*,
                                   Array<uint8_t>& out) {
    const std::string path = (std::filesystem::path(folder_) / FileNameOf(name, localPath)).string();
    out.Resize(0);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // A missing file is the normal case before the first save and stays silent. Other failures
        // move the file away, so that the next Save does not replace it.
        if (errno != ENOENT)
            SetAsideFile(path, (std::string("it cannot be opened (") + std::strerror(errno) +
                                "); the object starts empty")
                                   .c_str());
        return false;
    }
    const char* what = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) != 0 || (size = std::ftell(f)) < 0 || std::fseek(f, 0, SEEK_SET) != 0)
        what = "its size cannot be read; the object starts empty";
    else if (size > kMaxStoredBytes)
        what = "it is larger than 64 MB; the object starts empty";
    else if (!out.Resize(size_t(size)))
        what = nullptr; // no memory: the file itself may be sound
    else if (size > 0 && std::fread(out.GetData(), 1, size_t(size), f) != size_t(size))
        what = "it cannot be read whole; the object starts empty";
    // A failed Resize leaves what null, so the size comparison is what catches it. An empty file
    // passes with size 0.
    const bool ok = size >= 0 && !what && out.GetSize() == size_t(size);
    // Closed before SetAsideFile, since some systems refuse to rename an open file.
    std::fclose(f);
    if (!ok) {
        out.Resize(0);
        if (what)
            SetAsideFile(path, what);
        else
            Log::LogMessageById(&kLogTypeScriptWarning, "Could not read the shared object file %s\n", path.c_str());
    }
    return ok;
}

// Builds the same path as Load and Save, for a caller that finds fault with bytes Load read
// successfully.
void FileSharedObjectStorage::SetAside(const char* name, const char* localPath, RIr::State*, const char* what) {
    SetAsideFile((std::filesystem::path(folder_) / FileNameOf(name, localPath)).string(), what);
}

void FileSharedObjectStorage::SetAsideFile(const std::string& path, const char* what) {
    const std::string aside = path + kSetAsideSuffix;
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        Log::LogMessageById(&kLogTypeScriptWarning,
                            "The shared object file %s is damaged: %s; it could not be set aside (%s)\n",
                            path.c_str(), what, ec.message().c_str());
        return;
    }
    Log::LogMessageById(&kLogTypeScriptWarning, "The shared object file %s is damaged: %s; it is kept as %s\n",
                        path.c_str(), what, aside.c_str());
}

bool FileSharedObjectStorage::Save(const char* name, const char* localPath, RIr::State*, const uint8_t* bytes,
                                   size_t size) {
    std::error_code ec;
    // The error is not checked here: if the folder is missing, the fopen below fails and reports
    // it.
    std::filesystem::create_directories(folder_, ec);
    const std::filesystem::path path = std::filesystem::path(folder_) / FileNameOf(name, localPath);
    // The temporary file sits in the same folder, which keeps the rename within one file system.
    std::filesystem::path temp = path;
    temp += ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        Log::LogMessageById(&kLogTypeScriptWarning, "Could not write the shared object file %s\n",
                            temp.c_str());
        return false;
    }
    bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    // fflush and fclose stand before "&& ok" so that they run even after a failed write. A full
    // disk may show up only at these calls, and the rename must wait for them.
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
