// LoaderCreateMovie: the road from a file name (or bytes) to a bound movie definition: URL,
// sharing through the resource library, format detection, the load and its binding, and the
// guard against movies that import themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/load/http/HttpTransfer.h"

namespace Rediduduv {

class File;

namespace RIr {

class LoadStates;
class LoaderImpl;
class MovieBindProcess;
class MovieDataDef;
class MovieDefImpl;
struct ImportStack;
struct LocationInfo;
struct MovieInfo;

// Load flags.
enum LoadFlag : uint32_t {
    kLoadWaitCompletion = 0x1,
    kLoadWaitFrame1 = 0x2,
    kLoadBindApart = 0x10,
    kLoadThreadedTextures = 0x40,
    kLoadImageCreatorFree = 0x80,
    kLoadImageFiles = 0x10000,
    kLoadRirOnly = 0x80000,
    kLoadQuietOpen = 0x200000,
    kLoadDebugHeap = 0x10000000
};

enum FileFormat : int32_t {
    kFileFormatNone = 0,
    kFileFormatUnknown = 1,
    kFileFormatSwf = 2,
    kFileFormatRir = 3,
    kFileFormatJpeg = 10,
    kFileFormatPng = 11,
    kFileFormatGif = 12,
    kFileFormatTga = 13,
    kFileFormatDds = 14,
    kFileFormatPvr = 21,
    kFileFormatGxt = 24,
    kFileFormatKtx = 27
};

// Any thread. Every function returns a new reference or null; failures are logged through the
// load's log state and stored in the resource slot so every waiter for the key logs them too.
Ptr<MovieDefImpl> CreateMovieFromLoader(LoaderImpl* loader, const char* url, uint32_t loadFlags,
                                        size_t arena);
Ptr<MovieDefImpl> CreateMovieDefinition(LoadStates* states, const LocationInfo& location, uint32_t loadFlags,
                                        ImportStack* importStack = nullptr, size_t arena = 0);
Ptr<MovieDefImpl> CreateMovieDefinitionFromBytes(LoadStates* states, const void* data, int32_t size,
                                                 uint32_t loadFlags, ImportStack* importStack = nullptr,
                                                 size_t arena = 0);
// Binds movieData under the states' bind states; a new bind process goes to *bindProcess (when
// given) only when this call made the bound definition.
Ptr<MovieDefImpl> BindMovieDefinition(LoadStates* states, MovieDataDef* movieData, uint32_t loadFlags,
                                      Ptr<MovieBindProcess>* bindProcess, ImportStack* importStack,
                                      size_t arena);
// Runs or submits bindProcess, refuses a definition found earlier in the import stack and waits
// as the flags ask; def itself or null.
Ptr<MovieDefImpl> CheckRecursiveImports(Ptr<MovieDefImpl> def, MovieBindProcess* bindProcess,
                                        LoadStates* states, uint32_t loadFlags, ImportStack* importStack);
// FileFormat of the opened file; its position is kept.
int32_t DetectFileFormat(File* file);
// Judges a body the loader fetches as it arrives: its first bytes must name a movie or an image
// format; a movie's body is cut at the length its header states (an uncompressed one shorter
// than that is refused, a compressed one may not pass it by more than zlib's framing); other
// bodies may not pass kMaxFetchedBytes.
HttpBodyVerdict CheckFetchedBody(const HttpData& body, bool complete);
inline constexpr size_t kMaxFetchedBytes = size_t(256) << 20;
// What the fetches of one worker thread have received so far: the bytes of the body and the
// length a movie's header states (0 before the header, and for other files). Written by the
// fetching thread, read by any.
struct FetchProgress {
    std::atomic<uint32_t> received{0};
    std::atomic<uint32_t> declared{0};
};
// The calling thread's fetches report to progress from now on (null: to nobody).
void SetThreadFetchProgress(FetchProgress* progress);
bool ReadMovieInfo(LoaderImpl* loader, const char* url, MovieInfo* info, bool countTags, uint32_t loadFlags);

} // namespace RIr
} // namespace Rediduduv
