/*
 * Runs ffmpeg through the shell and keeps its output in RD_FFMPEG_CACHE_DIR, so a repeated command
 * is answered from disk. The key for an output covers the arguments alone, not the contents of
 * files they name. Input bytes are therefore stored under a name holding their own hash: changed
 * bytes give a new path, hence new arguments and a new output.
 */
#include "support/FfmpegStreams.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef RD_FFMPEG_CACHE_DIR
#error "the test build defines RD_FFMPEG_CACHE_DIR"
#endif

namespace Rediduduv::VadTest {

namespace {

// Makes one shell word: a quote inside closes the string, adds an escaped quote and reopens it, so
// a'b becomes 'a'\''b'.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

// Takes the running hash so that calls can be chained. The unsigned char matters: a negative char
// would sign-extend and flip the upper bits too.
template <typename Bytes> uint64_t Fnv(uint64_t hash, const Bytes& bytes) {
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

} // namespace

std::string FfmpegInputFile(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& extension) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "-%016llx", static_cast<unsigned long long>(Fnv(kFnvStart, bytes)));
    const std::filesystem::path dir = RD_FFMPEG_CACHE_DIR, path = dir / (name + hex + extension);
    std::error_code ec;
    // A missing file gives the largest uintmax_t and sets ec; a size mismatch causes a rewrite.
    if (std::filesystem::file_size(path, ec) == bytes.size() && !ec)
        return path.string();
    std::filesystem::create_directories(dir, ec);
    // Written aside and renamed, like the outputs: a reader never sees a file being rewritten.
    const std::filesystem::path part = path.string() + "." + std::to_string(getpid());
    {
        std::ofstream out(part, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return {};
    }
    std::filesystem::rename(part, path, ec);
    // If the rename fails, the bytes are still complete under the process's own name.
    return ec ? part.string() : path.string();
}

std::vector<uint8_t> FfmpegStream(const std::vector<std::string>& arguments, std::string* error) {
    // FNV-1a over the arguments: the same arguments find the same file in every run.
    uint64_t hash = kFnvStart;
    for (const std::string& a : arguments)
        hash = Fnv(hash, a + '\x1f');
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.out", static_cast<unsigned long long>(hash));
    const std::filesystem::path dir = RD_FFMPEG_CACHE_DIR, path = dir / name;
    std::error_code ec;
    // The ec test is needed, since the error value also counts as above 0.
    if (std::filesystem::file_size(path, ec) > 0 && !ec)
        return ReadAll(path);
    std::filesystem::create_directories(dir, ec);
    // Written aside and renamed: tests running at once never read half a file.
    const std::filesystem::path part = dir / (std::string(name) + "." + std::to_string(getpid()));
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y";
    for (const std::string& a : arguments)
        command += " " + Quoted(a);
    // The name ends in the process id, so ffmpeg can't infer a format from it; the arguments must
    // name one.
    command += " " + Quoted(part.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    if (status != 0 || std::filesystem::file_size(part, ec) == 0 || ec) {
        if (error)
            *error = "ffmpeg failed (status " + std::to_string(status) +
                     "; is it installed? scripts/setup.sh " + "installs it): " + command;
        std::filesystem::remove(part, ec);
        return {};
    }
    std::filesystem::rename(part, path, ec);
    return ReadAll(ec ? part : path);
}

} // namespace Rediduduv::VadTest
