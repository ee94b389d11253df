// LoaderCreateMovie: movie creation by URL and from bytes, binding into a shared bound
// definition, the recursive-import guard, format detection and header queries.
#include "rir/load/LoaderCreateMovie.h"

#include <cstdio>
#include <cstring>

#include "kernel/Timer.h"
#include "kernel/file/File.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "render/resource/ResourceLib.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/bind/BoundMovieKey.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDataKey.h"
#include "rir/load/http/HttpDataFile.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/image/ImageLoadTask.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/load/stream/OpenLoadFile.h"

#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ParseControl.h"
#include "rir/load/stream/ZlibSupport.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The calling thread's network fetches tell ReportFetched the lengths their answers declare.
void SetThreadFetchLengths(const HttpProgress* lengths);

// The text goes through "%s" so that a percent sign in a URL is printed as it stands and not taken
// for a format directive. Without states the global log takes the message.
void LoaderCreateLogError(const LoadStates* states, const char* text) {
    Log::LogError(states ? states->GetLog() : GetGlobalLog(), "%s", text);
}

// Puts the URL in quotes between the two texts. The callers pass the line end or a closing reason
// in after, so nothing is appended here.
String LoaderCreateText(const char* before, const String& url, const char* after) {
    String text(before);
    text += "\"";
    text += url;
    text += "\"";
    text += after;
    return text;
}

// The time becomes part of the movie data key, so a file changed on disk gets a new key and is
// loaded again instead of being shared. Without an opener the time is 0 and the key does not vary
// with it. The state passed in must be a FileOpenerBase, since the cast is unchecked.
int64_t LoaderCreateModifyTime(State* opener, const String& url) {
    if (!opener)
        return 0;
    return int64_t(static_cast<FileOpenerBase*>(opener)->GetFileModifyTime(url.ToCStr()));
}

// The bytes of a network or file:// URL, through the loader's cache when it is known.
Ptr<File> LoaderCreateFetch(const LoadStates* states, const String& url) {
    Ptr<HttpData> data;
    // A server's body is judged as it arrives; a file:// URL reads a local file like any other.
    const bool network =
        CompareNoCaseN(url.ToCStr(), 7, "http://") == 0 || CompareNoCaseN(url.ToCStr(), 8, "https://") == 0;
    HttpBodyCheck check = network ? &CheckFetchedBody : nullptr;
    // The answer's declared length is the progress total of a file whose own header states none.
    HttpProgress sizes;
    HttpProgress* const lengths = network ? &sizes : nullptr;
    // From here until the reset below, the thread's record points at the local sizes.
    // ReportFetched reads it while CheckFetchedBody judges the body, so no path in between may
    // return early.
    SetThreadFetchLengths(lengths);
    Ptr<LoaderImpl> loader = LoaderImpl::FromLoadStates(states);
    if (loader) {
        data = loader->FetchURLData(url, check, lengths);
    } else {
        // With no loader there is no cache to ask, so the body is transferred straight into a
        // fresh HttpData under the same check and progress record.
        data = AdoptRef(new HttpData);
        HttpTransferLimits limits;
        limits.check = check;
        limits.progress = lengths;
        if (data &&
            !HttpTransfer(data.Get(), url.ToCStr(), kHttpTransferGet, nullptr, 0, nullptr, nullptr, &limits))
            data.Clear();
    }
    // The record must be dropped before sizes goes out of scope, or a later fetch on this thread
    // would read a dead object.
    SetThreadFetchLengths(nullptr);
    // An empty body counts as a failed fetch, so callers see null and report that the URL could
    // not be opened.
    if (!data || data->IsEmpty())
        return nullptr;
    Ptr<File> file = AdoptRef<File>(new HttpDataFile(url, data.Get()));
    return file && file->IsOpen() ? file : nullptr;
}

// Works on FileFormat values: 10 to 19 and 21 to 24 pass, so TGA (13) and GXT (24) are images,
// while 20, 25 and 26 are not. KTX (27) passes only when the caller allows it: the URL road does,
// the bytes road does not.
bool LoaderCreateIsImageFormat(int32_t format, bool allowKtx) {
    return (format >= 10 && format <= 19) || (format >= 21 && format <= 24) || (allowKtx && format == 27);
}

// Compares definitions by address, which works because equal bindings share one MovieDefImpl.
// isLast is written only on a match, so the caller must set it beforehand; it becomes true when
// the matching node ends the list.
bool LoaderCreateStackHas(const ImportStack* stack, const MovieDefImpl* def, bool* isLast) {
    for (const ImportStack* node = stack; node; node = node->next) {
        if (node->def == def) {
            *isLast = node->next == nullptr;
            return true;
        }
    }
    return false;
}

// An image file as a one-frame movie: bound without a bind process, the image load task
// publishes the bind state. A synchronous run that made no image gives null.
Ptr<MovieDefImpl> LoaderCreateLoadImage(LoadStates* states, ResourceSlot* slot, MovieDataDef* movieData,
                                        File* file, int32_t format, uint32_t flags, ImportStack* importStack,
                                        size_t arena) {
    // The null bind process pointer tells BindMovieDefinition to make none. The slot is resolved
    // right after, even when binding failed, so from here on a failure must be told through the
    // load state and no longer through the slot.
    Ptr<MovieDefImpl> def = BindMovieDefinition(states, movieData, flags, nullptr, importStack, arena);
    slot->Resolve(movieData);
    if (!def) {
        // Nobody will load this data: let whoever waits for it go.
        movieData->SetLoadState(0, MovieLoadData::kLoadFailed);
        return nullptr;
    }
    Ptr<ImageLoadTask> task = AdoptRef(new ImageLoadTask(movieData, def.Get(), file, format, states));
    if (!task) {
        // Both objects may already be in other hands, so each has to be marked failed: waiters on
        // the data look at the load state, waiters on the definition at the bind state.
        movieData->SetLoadState(0, MovieLoadData::kLoadFailed);
        def->GetBindData()->SetBindStateLow(MovieBindData::kBindFailed);
        def->GetBindData()->SetBindFinished();
        return nullptr;
    }
    // Either flag makes the image load run on this thread, and so does a refused submission. Only
    // then can the result be examined at once; a submitted task reports its outcome later through
    // the bind state.
    if ((flags & (kLoadWaitCompletion | kLoadBindApart)) || !states->SubmitTask(task.Get())) {
        task->Execute();
        if (!task->GetImageResource())
            return nullptr;
    }
    task.Clear();
    // There is no bind process to run, so this call only tests the import stack and waits as the
    // flags ask.
    return CheckRecursiveImports(std::move(def), nullptr, states, flags, importStack);
}

// The tail of the road shared by loads from URLs and from bytes, once the file is open and
// the slot is ours. resolveFirst: publish the movie data before binding.
Ptr<MovieDefImpl> LoaderCreateLoadNew(LoadStates* states, ResourceSlot* slot, const ResourceKey& key,
                                      const String& url, File* file, int32_t format, int32_t dataKind,
                                      uint32_t flags, bool resolveFirst, ImportStack* importStack,
                                      size_t arena) {
    // Made up front because two failure paths below store the same text in the slot.
    String failText = LoaderCreateText("Failed to load SWF file ", url, "\n");
    Ptr<MovieDataDef> movieData =
        AdoptRef(MovieDataDef::Create(key, dataKind, url, nullptr, (flags & kLoadDebugHeap) != 0, arena));
    if (!movieData) {
        slot->CancelResolve(failText.ToCStr());
        return nullptr;
    }
    // Done before either branch, so the image road and the movie road both start with the path
    // set.
    states->SetRelativePath(movieData.Get());
    if (dataKind == MovieDataDef::kDataImage)
        return LoaderCreateLoadImage(states, slot, movieData.Get(), file, format, flags, importStack, arena);
    Ptr<LoadProcess> process = AdoptRef(new LoadProcess(movieData.Get(), states, flags));
    // BeginSwfLoading works on the open file before the slot is resolved. A failure here can
    // therefore still cancel the slot, and everyone waiting for the key gets the error text.
    if (!process || !process->BeginSwfLoading(file)) {
        process.Clear();
        movieData.Clear();
        slot->CancelResolve(failText.ToCStr());
        return nullptr;
    }
    Ptr<MovieBindProcess> bindProcess;
    Ptr<MovieDefImpl> def;
    // With resolveFirst, other loads of the same key can take the data while this one is still
    // binding. Otherwise they wait until the binding attempt is over. In both orders the slot is
    // resolved before def is tested.
    if (resolveFirst) {
        slot->Resolve(movieData.Get());
        def = BindMovieDefinition(states, movieData.Get(), flags, &bindProcess, importStack, arena);
    } else {
        def = BindMovieDefinition(states, movieData.Get(), flags, &bindProcess, importStack, arena);
        slot->Resolve(movieData.Get());
    }
    // The slot already holds the movie data, so it is too late to cancel it.
    if (!def) {
        // The load never runs: whoever waits for it must learn now.
        process->OnAbandon(false);
        return nullptr;
    }
    // Decides who runs the binding. Normally the load process takes the bind process along and the
    // local pointer is cleared, so CheckRecursiveImports gets null. With kLoadBindApart the
    // pointer is kept, and CheckRecursiveImports submits or runs it as a step of its own.
    bool bindNow = (flags & kLoadBindApart) == 0;
    if (bindProcess) {
        // Must be read while bindProcess is still held, as the pointer may be cleared just below.
        process->SetRepeatingFillImages(bindProcess->GetRepeatingFillImages());
        if (bindNow) {
            process->SetBindProcess(bindProcess.Get());
            bindProcess.Clear();
        }
    }
    // A submission that is refused falls back to running the load on this thread, so the load goes
    // ahead either way.
    if ((flags & kLoadWaitCompletion) || !states->SubmitTask(process.Get()))
        process->Execute();
    process.Clear();
    return CheckRecursiveImports(std::move(def), bindProcess.Get(), states, flags, importStack);
}

} // namespace

// Gives each call its own LoadStates, built from the loader's state bag and weak library. Without
// a weak library there is nowhere to share resources, so the call returns null before any URL is
// built.
Ptr<MovieDefImpl> CreateMovieFromLoader(LoaderImpl* loader, const char* url, uint32_t loadFlags,
                                        size_t arena) {
    if (!loader)
        return nullptr;
    Ptr<LoadStates> states = AdoptRef(new LoadStates(loader->GetStateBag(), nullptr, loader->GetWeakLib()));
    if (!states || !states->GetWeakLib())
        return nullptr;
    // The mark has to be set before the states are used for the load below.
    if (loadFlags & kLoadThreadedTextures)
        states->SetMark(true);
    return CreateMovieDefinition(states.Get(), LocationInfo(LocationInfo::kUseLoad, String(url), String()),
                                 loadFlags, nullptr, arena);
}

// Looks the URL up in the resource library first. If this call wins the slot, it opens the file,
// picks the data kind by format and hands over to LoaderCreateLoadNew. If not, it waits for the
// data of the other load and only binds it.
Ptr<MovieDefImpl> CreateMovieDefinition(LoadStates* states, const LocationInfo& location, uint32_t loadFlags,
                                        ImportStack* importStack, size_t arena) {
    if (!states)
        return nullptr;
    String url;
    states->BuildURL(&url, location);
    // When a binding packing state is present, the load must run to its end on this thread and the
    // binding must follow as a separate step. Both flags are added before bindNow is computed,
    // because bindNow depends on one of them.
    BindStates* bindStates = states->GetBindStates();
    if (bindStates && bindStates->Get(BindStates::kBindingPacking))
        loadFlags |= kLoadWaitCompletion | kLoadBindApart;
    bool bindNow = (loadFlags & kLoadBindApart) == 0;

    State* opener = bindStates ? bindStates->Get(BindStates::kFileOpener) : nullptr;
    int64_t modifyTime = LoaderCreateModifyTime(opener, url);
    // URL, modify time, opener and image creator together form the key, so two loads share data
    // only when all of them agree.
    ResourceKey key = MovieDataKey::Create(url, modifyTime, opener, states->GetKeyImageCreator(loadFlags));
    BindHandle handle;
    int32_t bound = ResourceLib::BindResourceKey(states->GetWeakLib(), &handle, key);

    // Winning the slot is an obligation: other loads of this key block until it is resolved or
    // cancelled. Each failure exit in this branch therefore cancels it with a text before
    // returning.
    if (bound == BindHandle::kResolveSlot) {
        Ptr<ResourceSlot> slot = handle.GetResourceSlot();
        Ptr<File> file = URLHasNetworkOrFileProtocol(url) ? LoaderCreateFetch(states, url)
                                                          : OpenLoadFile(states, url, loadFlags);
        if (!file) {
            slot->CancelResolve(LoaderCreateText("Loader failed to open ", url, "\n").ToCStr());
            return nullptr;
        }
        int32_t format = DetectFileFormat(file.Get());
        int32_t dataKind = MovieDataDef::kDataEmpty;
        if (format == kFileFormatSwf) {
            // The SWF signature was recognized, but the caller accepts only RIR. The text is
            // logged here and also stored in the slot for the other waiters.
            if (loadFlags & kLoadRirOnly) {
                String text =
                    LoaderCreateText("Failed loading SWF file ", url, " - RIR file format expected");
                LoaderCreateLogError(states, text.ToCStr());
                slot->CancelResolve(text.ToCStr());
                return nullptr;
            }
            dataKind = MovieDataDef::kDataMovie;
        } else if (format == kFileFormatRir) {
            // An image needs both a known image format and kLoadImageFiles. Without the flag, a
            // valid PNG ends in the unknown format branch below.
            dataKind = MovieDataDef::kDataMovie;
        } else if (LoaderCreateIsImageFormat(format, true) && (loadFlags & kLoadImageFiles)) {
            dataKind = MovieDataDef::kDataImage;
        } else {
            String text = LoaderCreateText("Unknown file format at URL ", url, "");
            LoaderCreateLogError(states, text.ToCStr());
            slot->CancelResolve(text.ToCStr());
            return nullptr;
        }
        // Binding apart turns into resolveFirst, so the movie data is published before it is
        // bound.
        return LoaderCreateLoadNew(states, slot.Get(), key, url, file.Get(), format, dataKind, loadFlags,
                                   !bindNow, importStack, arena);
    }

    // Known key: another load made it, or is making it.
    Ptr<ResourceSlot> slot = handle.GetResourceSlot();
    // Blocks until the load that owns the slot resolves or cancels it. The reference handed back
    // is adopted, not counted a second time.
    Ptr<Resource> resource = AdoptRef(handle.WaitForResource());
    // Null means the other load cancelled the slot; its stored text is logged here as well, so
    // this caller's log shows the reason too.
    if (!resource) {
        String text = slot ? slot->GetErrorText() : String();
        Log::LogError(states->GetLog(), "%s", text.ToCStr());
        return nullptr;
    }
    // The type code is checked before the downcast, which has no check of its own.
    if (resource->GetResourceTypeCode() != kResourceTypeMovieData)
        return nullptr;
    auto* movieData = static_cast<MovieDataDef*>(resource.Get());
    states->SetRelativePath(movieData);
    Ptr<MovieBindProcess> bindProcess;
    // Only movie data can need a bind process. Even then bindProcess stays null if the bound
    // definition already existed, and nothing is run twice.
    Ptr<MovieDefImpl> def = BindMovieDefinition(
        states, movieData, loadFlags,
        movieData->GetDataKind() == MovieDataDef::kDataMovie ? &bindProcess : nullptr, importStack, arena);
    if (!def)
        return nullptr;
    // A new binding of image data has no task of its own: it follows the data's load.
    if (movieData->GetDataKind() == MovieDataDef::kDataImage)
        ImageLoadTask::PublishImageBinding(def.Get());
    return CheckRecursiveImports(std::move(def), bindProcess.Get(), states, loadFlags, importStack);
}

// Loads from memory through the same slot and binding steps as a URL load, under a made-up name.
// That name never goes through BuildURL, and no file opener or image creator enters the key.
Ptr<MovieDefImpl> CreateMovieDefinitionFromBytes(LoadStates* states, const void* data, int32_t size,
                                                 uint32_t loadFlags, ImportStack* importStack, size_t arena) {
    if (!states)
        return nullptr;
    int64_t counter = Timer::CounterNow();
    char name[128];
    // The counter is written in hex: 255 gives "*Bytes@ff*". Sixteen digits at most plus the fixed
    // part make 24 characters, well inside the buffer.
    std::snprintf(name, sizeof(name), "*Bytes@%llx*", static_cast<unsigned long long>(counter));
    String url(name);
    // The name is unique, so the slot is always ours.
    ResourceKey key = MovieDataKey::Create(url, counter, nullptr, nullptr);
    BindHandle handle;
    ResourceLib::BindResourceKey(states->GetWeakLib(), &handle, key);
    Ptr<ResourceSlot> slot = handle.GetResourceSlot();
    // If the slot is not ours, nothing may be resolved or cancelled, so this exit only logs.
    if (handle.GetState() != BindHandle::kResolveSlot || !slot) {
        LoaderCreateLogError(states, LoaderCreateText("Failed to load SWF file ", url, "\n").ToCStr());
        return nullptr;
    }
    Ptr<File> file = AdoptRef<File>(new MemoryFile(url, data, size));
    if (!file || !file->IsOpen()) {
        slot->CancelResolve(LoaderCreateText("Loader failed to open ", url, "\n").ToCStr());
        return nullptr;
    }
    int32_t format = DetectFileFormat(file.Get());
    int32_t dataKind = MovieDataDef::kDataEmpty;
    if (format == kFileFormatSwf && (loadFlags & kLoadRirOnly)) {
        String text = LoaderCreateText("Failed loading SWF file ", url, " - RIR file format expected");
        LoaderCreateLogError(states, text.ToCStr());
        slot->CancelResolve(text.ToCStr());
        return nullptr;
    }
    if (format == kFileFormatSwf || format == kFileFormatRir) {
        dataKind = MovieDataDef::kDataMovie;
    } else if (LoaderCreateIsImageFormat(format, false) && (loadFlags & kLoadImageFiles)) {
        dataKind = MovieDataDef::kDataImage;
    } else {
        String text = LoaderCreateText("Unknown file format at URL ", url, "");
        LoaderCreateLogError(states, text.ToCStr());
        slot->CancelResolve(text.ToCStr());
        return nullptr;
    }
    // The same forcing as in CreateMovieDefinition, and it must precede the call below, which
    // reads both flags.
    BindStates* bindStates = states->GetBindStates();
    if (bindStates && bindStates->Get(BindStates::kBindingPacking))
        loadFlags |= kLoadWaitCompletion | kLoadBindApart;
    // The data is not published before binding here, whatever the flags say.
    return LoaderCreateLoadNew(states, slot.Get(), key, url, file.Get(), format, dataKind, loadFlags, false,
                               importStack, arena);
}

// Makes or finds the one MovieDefImpl for this pair of movie data and bind states. The caller that
// wins the slot creates it and may receive a bind process to run; later callers wait for the slot
// and get the same definition.
Ptr<MovieDefImpl> BindMovieDefinition(LoadStates* states, MovieDataDef* movieData, uint32_t loadFlags,
                                      Ptr<MovieBindProcess>* bindProcess, ImportStack* importStack,
                                      size_t arena) {
    ResourceKey key = BoundMovieKey::Create(movieData, states->GetBindStates());
    BindHandle handle;
    int32_t bound = ResourceLib::BindResourceKey(states->GetWeakLib(), &handle, key);
    if (bound == BindHandle::kResolveSlot) {
        Ptr<ResourceSlot> slot = handle.GetResourceSlot();
        Ptr<LoaderImpl> loader = LoaderImpl::FromLoadStates(states);
        Ptr<MovieDefImpl> def = AdoptRef(new MovieDefImpl(movieData, states->GetBindStates(), loader.Get(),
                                                          loadFlags, loader ? loader->GetStateBag() : nullptr,
                                                          GetGlobalHeap(), false, arena));
        // When a bind process was asked for, a definition without one would never be bound, so
        // failing to make the process drops the definition too.
        if (def && bindProcess) {
            *bindProcess = AdoptRef(new MovieBindProcess(states, def.Get(), importStack));
            if (!*bindProcess)
                def.Clear();
        }
        if (!def) {
            slot->CancelResolve(
                LoaderCreateText("Failed to bind SWF file ", movieData->GetURL(), "\n").ToCStr());
            return nullptr;
        }
        // Other threads can see the definition from this point, before any frame is bound. Whoever
        // needs bound frames has to wait on its bind flags.
        slot->Resolve(def.Get());
        return def;
    }
    Ptr<ResourceSlot> slot = handle.GetResourceSlot();
    Ptr<Resource> resource = AdoptRef(handle.WaitForResource());
    // A cancelled slot and a resource of another type end alike. The slot's text is logged, or an
    // empty string if the handle gives no slot.
    if (!resource || resource->GetResourceTypeCode() != kResourceTypeMovieDef) {
        String text = slot ? slot->GetErrorText() : String();
        Log::LogError(states->GetLog(), "%s", text.ToCStr());
        return nullptr;
    }
    return Ptr<MovieDefImpl>(static_cast<MovieDefImpl*>(resource.Get()));
}

Ptr<MovieDefImpl> CheckRecursiveImports(Ptr<MovieDefImpl> def, MovieBindProcess* bindProcess,
                                        LoadStates* states, uint32_t loadFlags, ImportStack* importStack) {
    if (!def)
        return nullptr;
    // The bind process is started before the stack test and before any wait. A wait placed ahead
    // of it could stand on a binding that nobody had begun.
    if (bindProcess) {
        if ((loadFlags & kLoadWaitCompletion) || !states->SubmitTask(bindProcess))
            bindProcess->Execute();
    }
    bool isLast = false;
    // Only a definition that is not on the stack is waited for. One on the stack is still being
    // bound by the very chain that led here, so waiting could block on itself.
    if (!LoaderCreateStackHas(importStack, def.Get(), &isLast)) {
        // Completion outranks the first frame when both flags are set. With neither, wanted stays
        // 0 and the definition is returned at once, possibly still unbound.
        uint32_t wanted = 0;
        if (loadFlags & kLoadWaitCompletion)
            wanted = MovieBindData::kLastFrameBound;
        else if (loadFlags & kLoadWaitFrame1)
            wanted = MovieBindData::kFirstFrameBound;
        if (wanted && !def->GetBindData()->WaitForBindFlags(wanted))
            return nullptr;
        return def;
    }
    if (isLast)
        return def; // a direct self-import: the import binding reports it
    // The log state decides only whether the message is built; the definition is refused either
    // way. The list runs from the head of the stack to its end and closes with the repeated movie.
    if (states->GetLogState()) {
        String text;
        for (const ImportStack* node = importStack; node; node = node->next) {
            text += node->def->GetFileURL();
            text += "\n";
        }
        text += def->GetFileURL();
        Log::LogError(states->GetLog(), "Recursive import detected. Import stack:\n%s", text.ToCStr());
    }
    return nullptr;
}

namespace {

// Both pointers are per thread, so parallel fetches never mix their reports. They are not owned:
// what they point at must outlive its registration.
thread_local FetchProgress* tFetchProgress = nullptr;
thread_local const HttpProgress* tFetchLengths = nullptr;

void ReportFetched(const HttpData& body, bool movie) {
    FetchProgress* progress = tFetchProgress;
    if (!progress)
        return;
    const size_t size = body.GetSize();
    const uint8_t* b = body.GetData();
    // Sizes beyond 32 bits are clamped to UINT32_MAX instead of wrapping. Relaxed order is enough,
    // since these are bare progress numbers and no other data is published through them.
    progress->received.store(uint32_t(size > UINT32_MAX ? UINT32_MAX : size), std::memory_order_relaxed);
    // Bytes 4 to 7 hold the length with the lowest byte first: 0x10 0x27 0x00 0x00 reads as
    // 0x2710, or 10000.
    if (movie && size >= 8 && (b[0] == 'F' || b[0] == 'C' || b[0] == 'Z') && b[1] == 'W' && b[2] == 'S') {
        progress->declared.store(uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) |
                                     (uint32_t(b[7]) << 24),
                                 std::memory_order_relaxed);
    } else if (!movie && tFetchLengths) {
        // An image states no length of its own: the answer's, once known.
        const int64_t declared = tFetchLengths->declared.load(std::memory_order_relaxed);
        // Zero or less means the length is not known yet, so the earlier value is left alone.
        if (declared > 0)
            progress->declared.store(uint32_t(declared > int64_t(UINT32_MAX) ? UINT32_MAX : declared),
                                     std::memory_order_relaxed);
    }
}

void SetThreadFetchLengths(const HttpProgress* lengths) {
    tFetchLengths = lengths;
}

} // namespace

void SetThreadFetchProgress(FetchProgress* progress) {
    tFetchProgress = progress;
}

// May be called many times while one body grows, and judges it from its beginning each time. kMore
// asks for further bytes, kEnough ends the transfer with success and kRefuse ends it with failure.
HttpBodyVerdict CheckFetchedBody(const HttpData& body, bool complete) {
    // Enough bytes for every signature DetectFileFormat knows (the farthest sits at 44).
    constexpr size_t kSignatureBytes = 48;
    const size_t size = body.GetSize();
    // A body that ends before 48 bytes is still judged, but only once it is complete.
    if (size < kSignatureBytes && !complete)
        return HttpBodyVerdict::kMore;
    const uint8_t* b = body.GetData();
    // Wraps just the first bytes so that DetectFileFormat can be reused. The name given has no
    // extension, so the signature alone decides here.
    Ptr<File> start = AdoptRef<File>(
        new MemoryFile(String("fetched"), b, int32_t(size < kSignatureBytes ? size : kSignatureBytes)));
    int32_t format = start ? DetectFileFormat(start.Get()) : kFileFormatNone;
    // Relies on the enum order: None (0) and Unknown (1) lie below every real format.
    if (format <= kFileFormatUnknown)
        return HttpBodyVerdict::kRefuse; // neither a movie nor an image: no use reading on
    const bool movie = format == kFileFormatSwf || format == kFileFormatRir;
    ReportFetched(body, movie);
    // For an image the size limit is the only further test, and the end of the transfer ends the
    // body.
    if (!movie)
        return size > kMaxFetchedBytes ? HttpBodyVerdict::kRefuse : HttpBodyVerdict::kMore;
    // Fewer than 8 bytes cannot hold the length field read next. Such a body got this far only
    // because it is complete, so nothing more will come.
    if (size < 8)
        return HttpBodyVerdict::kRefuse;
    // The header states the file's length: an uncompressed body needs exactly that much; a
    // compressed one is smaller than the inflated length it states, give or take zlib's framing.
    const uint64_t declared =
        uint64_t(b[4]) | (uint64_t(b[5]) << 8) | (uint64_t(b[6]) << 16) | (uint64_t(b[7]) << 24);
    const bool compressed = b[0] == 'C';
    if (!compressed) {
        // Bytes beyond the declared length are not needed, so a longer body is accepted as soon as
        // that length is reached.
        if (size >= declared)
            return HttpBodyVerdict::kEnough;
        return complete ? HttpBodyVerdict::kRefuse : HttpBodyVerdict::kMore; // cut short
    }
    // Example: a declared 1048576 allows 1048576 + 4096 + 1024 = 1053696 bytes. kEnough is never
    // given here, because the header tells the inflated length and not where the compressed body
    // ends. The 64-bit sum cannot overflow.
    const uint64_t bound = declared + declared / 256 + 1024;
    return size > bound ? HttpBodyVerdict::kRefuse : HttpBodyVerdict::kMore;
}

// Picks the candidate by the first byte, then confirms it with the bytes after it. Only formats
// with no signature match fall back to the file name.
int32_t DetectFileFormat(File* file) {
    if (!file)
        return kFileFormatNone;
    int32_t position = file->Position();
    uint8_t b[4] = {0, 0, 0, 0};
    if (file->ReadBytes(b, 4) < 1)
        return kFileFormatUnknown;
    int32_t format = kFileFormatUnknown;
    switch (b[0]) {
    case '4': {
        uint8_t tail[3] = {0, 0, 0};
        // A leading '4' alone proves nothing, so the letters PVR must also stand 44 bytes further
        // on: at bytes 44 to 46 for a file read from its start. The seek is relative to the
        // starting position, not to the file's beginning.
        if (file->SeekTo(position + 44, 0) >= 0 && file->ReadBytes(tail, 3) == 3 && tail[0] == 'P' &&
            tail[1] == 'V' && tail[2] == 'R')
            format = kFileFormatPvr;
        break;
    }
    case 'C':
    case 'F':
        if (b[1] == 'W' && b[2] == 'S')
            format = kFileFormatSwf;
        else if (b[1] == 'F' && b[2] == 'X')
            format = kFileFormatRir;
        else if (b[0] == 'C' && b[1] == 'I' && b[2] == 'X')
            format = kFileFormatRir; // the compressed extended signature the header reader takes
        break;
    case 'R':
        if (b[1] == 'I' && b[2] == 'X')
            format = kFileFormatRir;
        break;
    // Three formats share this letter: GIF8 is an image, GFX is a RIR movie, and GXT must be
    // followed by a zero byte.
    case 'G':
        if (b[1] == 'I' && b[2] == 'F' && b[3] == '8')
            format = kFileFormatGif;
        else if (b[1] == 'F' && b[2] == 'X')
            format = kFileFormatRir;
        else if (b[1] == 'X' && b[2] == 'T' && b[3] == 0)
            format = kFileFormatGxt;
        break;
    case 'D':
        if (b[1] == 'D' && b[2] == 'S')
            format = kFileFormatDds;
        break;
    case 'P':
        if (b[1] == 'V' && b[2] == 'R')
            format = kFileFormatPvr;
        break;
    case 0x89:
        if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
            format = kFileFormatPng;
        break;
    case 0xAB:
        if (b[1] == 'K' && b[2] == 'T' && b[3] == 'X')
            format = kFileFormatKtx;
        break;
    case 0xFF:
        if (b[1] == 0xD8)
            format = kFileFormatJpeg;
        break;
    default:
        break;
    }
    // The readers that come next expect to start at the signature, and the PVR probe may have
    // moved far past it.
    file->SeekTo(position, 0);
    // The extension is used only when no signature matched, so a PNG named "a.tga" is still a PNG.
    // The last dot counts and case does not: "a.b.TGA" gives TGA.
    if (format == kFileFormatUnknown) {
        const char* path = file->Path();
        const char* dot = path ? std::strrchr(path, '.') : nullptr;
        if (dot && CompareNoCase(dot, ".tga") == 0)
            format = kFileFormatTga;
    }
    return format;
}

namespace {

void LoaderCreateFillInfo(MovieInfo* info, const MovieHeaderInfo& header) {
    info->version = header.version;
    info->headerFlags = header.headerFlags;
    // The frame rectangle is in twentieths of a pixel. Adding 0.5 before the cut rounds to the
    // nearest whole: 11010 / 20 = 550.5 becomes 551.
    info->width = int32_t((header.frameRect.x2 - header.frameRect.x1) / 20.0f + 0.5f);
    info->height = int32_t((header.frameRect.y2 - header.frameRect.y1) / 20.0f + 0.5f);
    info->frameRate = header.frameRate;
    info->frameCount = header.frameCount;
    // With no image format stated, the exporter fields keep the defaults that ReadMovieInfo gave
    // them.
    if (header.exporterInfo.imageFormat != 0) {
        info->exporterVersion = header.exporterInfo.version;
        info->exporterFlags = header.exporterInfo.flags;
    }
}

} // namespace

// Answers from movie data already in the library if it can, otherwise opens the file and reads
// only its header, plus the tags when asked. Nothing is bound or added to the library. The result
// is reset first, so a failed call leaves defaults and not old values.
bool ReadMovieInfo(LoaderImpl* loader, const char* url, MovieInfo* info, bool countTags, uint32_t loadFlags) {
    *info = MovieInfo();
    if (!loader)
        return false;
    Ptr<LoadStates> states = AdoptRef(new LoadStates(loader->GetStateBag(), nullptr, loader->GetWeakLib()));
    if (!states || !states->GetWeakLib())
        return false;
    String builtUrl;
    states->BuildURL(&builtUrl, LocationInfo(LocationInfo::kUseLoad, String(url), String()));
    BindStates* bindStates = states->GetBindStates();
    State* opener = bindStates ? bindStates->Get(BindStates::kFileOpener) : nullptr;
    // Must be built from the same parts as in CreateMovieDefinition, or a loaded movie would not
    // be found.
    ResourceKey key = MovieDataKey::Create(builtUrl, LoaderCreateModifyTime(opener, builtUrl), opener,
                                           states->GetKeyImageCreator(loadFlags));
    Ptr<Resource> known = AdoptRef(ResourceLib::GetResource(states->GetWeakLib(), key));
    if (known && known->GetResourceTypeCode() == kResourceTypeMovieData) {
        auto* movieData = static_cast<MovieDataDef*>(known.Get());
        LoaderCreateFillInfo(info, movieData->GetHeader());
        if (countTags)
            info->tagCount = int32_t(movieData->GetContent()->GetTagsRead());
        return true;
    }
    Ptr<File> file;
    if (URLHasNetworkOrFileProtocol(builtUrl))
        file = LoaderCreateFetch(states.Get(), String(url));
    else
        file = OpenLoadFile(states.Get(), builtUrl, 0);
    if (!file)
        return false;
    HeaderStream stream;
    auto* zlib = static_cast<ZlibSupport*>(states->GetZlibSupportState());
    auto* parseControl = static_cast<ParseControl*>(states->GetParseControlState());
    if (!stream.ReadHeader(file.Get(), states->GetLogState(), zlib, parseControl, false))
        return false;
    LoaderCreateFillInfo(info, stream.header);
    if (countTags) {
        int32_t count = 0;
        // Clears a mark the header reading may have left, which would otherwise end the count at
        // the first tag.
        stream.ClearReadPastEnd();
        while (stream.GetPosition() < stream.endPosition) {
            TagInfo tag;
            stream.OpenTag(&tag);
            // Only tags the data holds count: past a truncated file's end the stream reads zeros,
            // which would pass for empty tags up to the length the header declares.
            if (stream.HasReadPastEnd()) {
                stream.CloseTag();
                break;
            }
            // The sum is taken in 64 bits: an offset of 2000000000 plus a length of 500000000
            // would not fit a signed 32-bit value and would spoil both comparisons below.
            int64_t end = int64_t(tag.TagDataOffset) + uint32_t(tag.TagLength);
            stream.CloseTag();
            // Counted before the end is tested, so a last tag that runs past the stream's end is
            // still included.
            ++count;
            // A tag whose end cannot be reached would be counted forever.
            if (stream.GetPosition() < end || end > stream.endPosition)
                break;
        }
        info->tagCount = count;
    }
    return true;
}

} // namespace RIr
} // namespace Rediduduv
