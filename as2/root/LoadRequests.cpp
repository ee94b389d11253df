// Script-2 loads: the request record, reading a data file whole, the CSS loader, the file task
// and the XML and style-sheet entries; the level-target parse.
#include "as2/root/LoadRequests.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "as2/call/Environment.h"
#include "as2/classes/Broadcaster.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/root/AS2MovieRoot.h"
#include "kernel/file/File.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Atomic.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/LoadStates.h"
#include "rir/load/http/FileRoots.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/movie/MovieImpl.h"
#include "text/engine/StyleSheet.h"

namespace Rediduduv {
namespace AS2 {

namespace LoadRequestSteps {

bool IsWebURL(const char* url) {
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

} // namespace LoadRequestSteps

// --- request ---

LoadRequest::LoadRequest(const String& url, uint32_t kind, int32_t method)
    : LoadQueueEntry(url, kind), method(method) {}

LoadRequest::~LoadRequest() {
    // For XML and style-sheet loads the owning FileLoadEntry deletes the request, so the script
    // values are let go on the thread that destroys the entry, not by the loading task.
    styleSheetLoader.Clear();
    styleSheetTarget.Release();
    xmlLoader.Clear();
    xmlTarget.Release();
    variablesTarget.Release();
    clipLoader.Release();
    target_.Clear();
}

void LoadRequest::SetTarget(RIr::DisplayObjectHandle* handle, int32_t targetLevel) {
    target_ = handle;
    level = targetLevel;
}

// --- reading a file whole ---

bool ReadWholeDataFile(const String& url, RIr::FileOpenerBase* opener, uint8_t** bytes, int32_t* length) {
    *bytes = nullptr;
    *length = 0;
    // Both outputs are already cleared, so every false answer leaves null and 0. On true the
    // caller owns the block and frees it with Memory::Free.
    if (url.IsEmpty())
        return false;
    // Declared before file and outside the branch, so the fetched bytes are destroyed only after
    // the file that was opened on them.
    Ptr<RIr::HttpData> fetched;
    Ptr<File> file;
    if (LoadRequestSteps::IsWebURL(url.ToCStr())) {
        fetched = AdoptRef(new RIr::HttpData);
        if (!fetched ||
            !RIr::HttpTransfer(fetched.Get(), url.ToCStr(), RIr::kHttpTransferGet, nullptr, 0, nullptr,
                               nullptr) ||
            fetched->IsEmpty())
            return false;
        file = AdoptRef<File>(new MemoryFile(url, fetched->GetData(), int32_t(fetched->GetSize())));
    } else if (opener) {
        // A path needs an opener; without one file stays null and the read fails below.
        file = AdoptRef(opener->OpenFile(url.ToCStr(), RIr::FileOpenerBase::kReadBufferedFlags,
                                         RIr::FileOpenerBase::kDefaultMode));
    }
    if (!file || !file->IsOpen())
        return false;
    // 32-bit lengths only, with room for the two closing zero bytes.
    const int64_t size = file->Length64();
    // An empty file counts as a failure. The largest size accepted is 2147483645, which with the
    // two closing bytes still fits a 32-bit length.
    if (size <= 0 || size > int64_t(INT32_MAX) - 2)
        return false;
    auto* block = static_cast<uint8_t*>(Memory::Alloc(size_t(size) + 2));
    if (!block)
        return false;
    int32_t got = 0;
    while (got < int32_t(size)) {
        // One call may deliver less than was asked for, so reading goes on behind what has
        // arrived; zero or a negative answer ends it.
        const int32_t n = file->ReadBytes(block + got, int32_t(size) - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A short or failed read is no file: nothing past what was read is ever parsed.
    if (got != int32_t(size)) {
        Memory::Free(block);
        return false;
    }
    // The zeros end the block as byte text and, for an even length, as 16-bit text. They are not
    // part of the reported length.
    block[size] = 0;
    block[size + 1] = 0;
    *bytes = block;
    *length = int32_t(size);
    return true;
}

// --- style sheets ---

void NotifyLoad(StyleSheetHolder* holder, Environment* env, bool success) {
    if (!holder || !env)
        return;
    // Set before any script runs, so a handler that asks for the state sees the new one. It is
    // also set when there is no source to notify.
    holder->SetLoadState(success ? StyleSheetHolder::kLoadStateLoaded : StyleSheetHolder::kLoadStateFailed);
    ObjectInterface* source = holder->GetListenerSource();
    // A failed push leaves before the hold is taken, so there is nothing to undo.
    if (!source || !env->Push(Value::Boolean(success)))
        return;
    Object* held = Object::FromInterface(source);
    AddRefObject(held); // a handler may drop the last other count
    // Index of the success flag just pushed, which is the single argument of either call below.
    const uint32_t first = env->GetStack().GetTopIndex();
    const RIr::ASString name = env->GetGlobalContext()->CreateString("onLoad");
    // A broadcaster tells its listeners; any other source hears it as its own method.
    Value listeners;
    if (source->GetMemberRaw(env->GetStringContext(),
                             RIr::ASString(env->GetGlobalContext()->GetBuiltinName(BuiltinNames::kListeners)),
                             &listeners)) {
        // With a listeners member present only the broadcast is made; the source's own onLoad is
        // not called separately from here.
        BroadcastMessage(env, source, name, 1, first);
    } else {
        Value handler;
        if (source->GetMember(env, name, &handler)) {
            Value result;
            handler.Invoke(&result, source, env, 1, first, "onLoad");
        }
    }
    // Matches the one push above; the source is released only after that, as the last step that
    // may destroy it.
    env->Drop(1);
    ReleaseObject(held);
}

CSSFileLoader::~CSSFileLoader() {
    // Frees bytes that were read but never handed to Complete, as when the request was cancelled.
    FreeBuffer();
}

// Clears the fields as well, so it can be called again and a later Complete sees that nothing is
// loaded.
void CSSFileLoader::FreeBuffer() {
    if (buffer_)
        Memory::Free(buffer_);
    buffer_ = nullptr;
    length_ = 0;
}

// Only fills the buffer and touches no script, because the file task may run it off the movie's
// thread. The result of the read is not returned: a null buffer is how Complete learns of the
// failure.
void CSSFileLoader::Load(const String& url, RIr::FileOpenerBase* opener) {
    FreeBuffer();
    ReadWholeDataFile(url, opener, &buffer_, &length_);
}

void CSSFileLoader::Complete(Environment* env, StyleSheetHolder* holder) {
    if (!buffer_) {
        NotifyLoad(holder, env, false);
        return;
    }
    // Without a holder or a sheet nothing is parsed and success stays false.
    StyleSheet* sheet = holder ? holder->GetStyleSheet() : nullptr;
    bool success = false;
    const uint8_t* b = buffer_;
    // The byte order mark chooses the decoding: FF FE for little-endian units, FE FF for
    // big-endian ones, EF BB BF for UTF-8, and none for plain bytes.
    if (length_ >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        wide_ = true;
        // The mark takes one unit of its own and an odd last byte is dropped: lengths 10 and 11
        // both give 4 units, and a file with only the mark gives 0.
        const size_t units = size_t(length_ / 2 - 1);
        // Little-endian units as this machine reads them; copied so that the buffer's alignment
        // does not matter.
        Array<char16_t> text;
        // If the array cannot grow, success stays false and the load is reported as failed.
        if (text.Resize(units + 1)) {
            for (size_t i = 0; i < units; ++i)
                text[i] = char16_t(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
            text[units] = 0;
            success = sheet && sheet->ParseCSS(text.GetData(), units);
        }
    } else if (length_ >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        wide_ = true;
        const size_t units = size_t(length_ / 2 - 1);
        Array<char16_t> text;
        if (text.Resize(units + 1)) {
            // The high byte comes first here, so the bytes 00 41 become 0x0041.
            for (size_t i = 0; i < units; ++i)
                text[i] = char16_t((b[2 + 2 * i] << 8) | b[3 + 2 * i]);
            text[units] = 0;
            success = sheet && sheet->ParseCSS(text.GetData(), units);
        }
    } else if (length_ > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // Parsing starts behind the three bytes of the mark, so that they are not taken as part of
        // the first selector.
        success = sheet && sheet->ParseCSS(reinterpret_cast<const char*>(b + 3), size_t(length_ - 3));
    } else {
        success = sheet && sheet->ParseCSS(reinterpret_cast<const char*>(b), size_t(length_));
    }
    // Done before the script is told: a handler that starts a new Load on this loader would
    // otherwise have its fresh bytes freed on return.
    FreeBuffer();
    NotifyLoad(holder, env, success);
}

// --- the file task ---

FileLoadTask::FileLoadTask(RIr::LoadStates* states, const String& basePath, const String& url,
                           DataFileLoader* loader, int32_t useKind, const String& gameFolder,
                           const String& saveFolder)
    : LoaderTask(kTaskLoadProcess, states, false), loader_(loader), basePath_(basePath), url_(url),
      gameFolder_(gameFolder), saveFolder_(saveFolder), useKind_(useKind) {}

FileLoadTask::~FileLoadTask() {
    loader_.Clear();
}

// Runs on a task thread, or on the movie's own thread when the entry could not submit it. It uses
// only what the constructor was given and runs no script; a second call after the first has ended
// does nothing.
void FileLoadTask::Execute() {
    if (AtomicLoad(&done_))
        return;
    RIr::LoadStates* states = GetLoadStates();
    String built;
    // The use kind, address and base path together decide the final address; without load states
    // the address is used as given.
    if (states)
        states->BuildURL(&built, RIr::LocationInfo(useKind_, url_, basePath_));
    else
        built = url_;
    RIr::FileOpenerBase* opener = nullptr;
    if (states && states->GetBindStates())
        opener =
            static_cast<RIr::FileOpenerBase*>(states->GetBindStates()->Get(RIr::BindStates::kFileOpener));
    // Paths and file URLs only inside the game and save folders.
    if (!LoadRequestSteps::IsWebURL(built.ToCStr())) {
        String confined = RIr::ConfineLoadPath(built, basePath_, gameFolder_, saveFolder_);
        // An address outside the folders comes back empty. The loader still gets it, and with
        // CSSFileLoader the empty address fails in ReadWholeDataFile; the flag is kept for the
        // movie's thread to log.
        refused_ = confined.IsEmpty();
        built = confined;
    }
    finalUrl_ = built;
    if (loader_)
        loader_->Load(built, opener);
    // Set last, because the movie's thread reads refused_ and the loader's bytes only once IsDone
    // answers true.
    AtomicStore(&done_, 1);
}

bool FileLoadTask::IsDone() const {
    return AtomicLoad(&done_) == 1;
}

// --- the XML and style-sheet entries ---

FileLoadEntry::FileLoadEntry(MovieRoot* root, LoadRequest* request, DataFileLoader* loader, int32_t useKind)
    : root_(root), request_(request) {
    // Without a movie or a request no task is made, and IsLoadFinished then takes a missing task
    // as done.
    RIr::MovieImpl* movie = root_ ? root_->GetMovie() : nullptr;
    if (!movie || !request_)
        return;
    loadStates_ = movie->MakeLoadStates();
    // The task gets the address and the loader but not the request, which belongs to this entry
    // and may be deleted first.
    task_ = AdoptRef(new FileLoadTask(loadStates_.Get(), root_->GetBasePath(), request_->GetURL(), loader,
                                      useKind, root_->GetGameFolder(), root_->GetSaveFolder()));
    if (!task_)
        return;
    started_ = loadStates_ && loadStates_->SubmitTask(task_.Get());
    // Without a task manager the movie's own thread reads the file.
    if (!started_)
        task_->Execute();
}

FileLoadEntry::~FileLoadEntry() {
    task_.Clear();
    loadStates_.Clear();
    // The entry owns the request from construction on; nobody else may delete it.
    delete request_;
}

void FileLoadEntry::Cancel() {
    if (request_)
        request_->Cancel();
}

// Polled by the load queue, and also the place where the load is completed: the first poll that
// finds the task done runs the script handlers, and later polls answer true at the top.
bool FileLoadEntry::IsLoadFinished() const {
    if (finished_)
        return true;
    const bool done = !task_ || task_->IsDone();
    // A cancelled request still waits for its task to end, but its completion is never run, so the
    // script hears nothing.
    if (!request_ || request_->IsCancelled()) {
        finished_ = done;
        return done;
    }
    if (!done)
        return false;
    // Set first: the script the completion runs may poll the queue again.
    finished_ = true;
    if (task_ && task_->WasRefused())
        Log::LogMessage(root_->GetMovie()->GetLog(), &kLogTypeScriptWarning,
                        "Load refused \"%s\": outside the game and save folders",
                        request_->GetURL().ToCStr());
    RIr::DisplayObjContainer* level0 = root_->FindLevel(0);
    // Handlers need level 0 to run in; without it the load ends with no notice to the script.
    if (!level0)
        return true;
    Environment env(root_->GetGlobalContext(), root_->GetVersion(), level0);
    // The poll is const for the queue, while the completion changes the loader and runs script.
    const_cast<FileLoadEntry*>(this)->Complete(&env);
    return true;
}

XMLLoadEntry::XMLLoadEntry(MovieRoot* root, LoadRequest* request)
    : FileLoadEntry(root, request, request ? request->xmlLoader.Get() : nullptr, FileLoadTask::kUseXML) {}

void XMLLoadEntry::Complete(Environment* env) {
    // The target becomes an object only here, on the movie's thread and with an environment at
    // hand.
    if (request_->xmlLoader)
        request_->xmlLoader->Complete(env, request_->xmlTarget.ToObject(env));
}

CSSLoadEntry::CSSLoadEntry(MovieRoot* root, LoadRequest* request)
    : FileLoadEntry(root, request, request ? request->styleSheetLoader.Get() : nullptr,
                    FileLoadTask::kUseStyleSheet) {}

void CSSLoadEntry::Complete(Environment* env) {
    // A target that is not a style-sheet holder becomes null; the bytes are then freed without
    // parsing and nobody is notified.
    if (request_->styleSheetLoader)
        request_->styleSheetLoader->Complete(
            env, dynamic_cast<StyleSheetHolder*>(request_->styleSheetTarget.ToObject(env)));
}

// --- level targets ---

int32_t ParseLevelTarget(const char* text, const char** end, bool caseSensitive) {
    // Takes "12" or "_level12" and answers 12, with end at the first character behind the digits,
    // so "_level3.clip" gives 3 and ".clip". Every -1 leaves end untouched.
    if (!text)
        return -1;
    const char* digits = nullptr;
    if (text[0] >= '0' && text[0] <= '9') {
        digits = text;
    } else if (text[0] == '_') {
        static const char kWord[] = "level";
        // A short text is not read past its end: in "_lev" the closing zero differs from the
        // expected letter and returns at once.
        for (int i = 0; i < 5; ++i) {
            char c = text[1 + i];
            if (!caseSensitive && c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != kWord[i])
                return -1;
        }
        // A digit must follow the word, so "_level" alone names no level, and strtoll never gets
        // to skip blanks or accept a sign.
        if (!(text[6] >= '0' && text[6] <= '9'))
            return -1;
        digits = text + 6;
    } else {
        return -1;
    }
    // Read as a 64-bit number: a digit run past the 32-bit range names no level.
    errno = 0;
    char* stop = nullptr;
    const long long n = std::strtoll(digits, &stop, 10);
    // 2147483647 is the last level accepted; 2147483648 answers -1 instead of wrapping to a
    // negative number. The errno test catches runs too long even for 64 bits.
    if (errno == ERANGE || n > INT32_MAX)
        return -1;
    if (end)
        *end = stop;
    return int32_t(n);
}

} // namespace AS2
} // namespace Rediduduv
