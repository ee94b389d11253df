// Script-2 loads: the one request record every kind of load fills (movies, variables, XML
// documents, style sheets), the loaders that read an XML or CSS file on a task-manager thread,
// the task that runs them, and the load-queue entries the movie polls each frame to finish a
// load on its own thread (placing a loaded movie, parsing a style sheet, completing an XML
// load). Everything but the tasks' Execute and the loaders' Load runs on the movie's thread.
#pragma once

#include <cstdint>

#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "rir/load/queue/LoadQueueEntry.h"
#include "rir/load/queue/LoaderTask.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjContainer;
class DisplayObjectBase;
class DisplayObjectHandle;
class FileOpenerBase;
class LoadStates;
class MovieDefImpl;
class MovieImpl;
class MovieLoadTask;
} // namespace RIr
class StyleSheet;

namespace AS2 {

class Environment;
class MovieRoot;
class Object;
class ObjectInterface;

// A load's byte count as script reads it: undefined while there is none (negative).
inline void SetByteCountResult(Value* result, double count) {
    if (count < 0)
        result->SetUndefined();
    else
        result->SetNumber(count);
}

// Reads one file on a worker; the movie's thread takes the result once the task is done. Counted
// across threads (the task and the request both hold it).
class DataFileLoader : public RefCountBase<DataFileLoader, kStatMemoryGeneral> {
public:
    ~DataFileLoader() override = default;
    // url is final: a confined file path, or an "http://" or "https://" URL. An empty url reads
    // nothing (a refused path).
    virtual void Load(const String& url, RIr::FileOpenerBase* opener) = 0;
};

// What an XML document load completes into.
class XMLLoader : public DataFileLoader {
public:
    // xml: the request's XML target as an object (null when it is none).
    virtual void Complete(Environment* env, Object* xml) = 0;
};

// The object a style-sheet load parses into: its engine style sheet, its load state and the
// object whose listeners hear "onLoad".
class StyleSheetHolder {
public:
    enum LoadState : int32_t { kLoadStateLoaded = 2, kLoadStateFailed = 3 };
    virtual ~StyleSheetHolder() = default;
    // Null when the holder has none (the parse then fails).
    virtual StyleSheet* GetStyleSheet() = 0;
    virtual void SetLoadState(int32_t state) = 0;
    virtual ObjectInterface* GetListenerSource() = 0;
};

// The load state (loaded or failed), then "onLoad" with success as its argument: broadcast to
// the listener source's listeners, or called as the source's own method when it is no
// broadcaster.
void NotifyLoad(StyleSheetHolder* holder, Environment* env, bool success);

// A whole file read into memory and decoded by its byte-order mark into a style sheet.
class CSSFileLoader final : public DataFileLoader {
public:
    ~CSSFileLoader() override;
    void Load(const String& url, RIr::FileOpenerBase* opener) override;
    // Parses what was read (nothing read: a failure) and tells the holder.
    void Complete(Environment* env, StyleSheetHolder* holder);

    bool HasBuffer() const { return buffer_ != nullptr; }
    int32_t GetLength() const { return length_; }

private:
    void FreeBuffer();

    uint8_t* buffer_ = nullptr; // length_ bytes and two zero bytes
    int32_t length_ = 0;
    bool wide_ = false;
};

// Reads a file whole: the open file's whole length, at most 2^31 - 2 bytes, into a block of
// length + 2 bytes from the global heap with two zero bytes after it. False (nothing held) for
// a file that cannot be opened, is empty, too long or reads short. A url with a scheme other than
// "http://" or "https://" is never fetched (the caller confines paths beforehand).
bool ReadWholeDataFile(const String& url, RIr::FileOpenerBase* opener, uint8_t** bytes, int32_t* length);

// One load of any kind, owned by the queue entry that carries it (game thread).
class LoadRequest final : public RIr::LoadQueueEntry {
public:
    enum Kind : uint32_t {
        kKindUnload = 0x1, // a movie request with an empty URL
        kKindLevel = 0x2,
        kKindVariables = 0x4,
        kKindXML = 0x8,
        kKindStyleSheet = 0x10,
    };
    enum Method : int32_t { kMethodNone = 0, kMethodGet = 1, kMethodPost = 2 };

    LoadRequest(const String& url, uint32_t kind, int32_t method);
    // The loaders and values go first, then the target handle, then (in the base) the URL.
    ~LoadRequest() override;

    bool IsMovieLoad() const { return !(GetKind() & (kKindVariables | kKindXML | kKindStyleSheet)); }
    // Counts the handle (null allowed) before dropping the old one.
    void SetTarget(RIr::DisplayObjectHandle* handle, int32_t targetLevel);
    RIr::DisplayObjectHandle* GetTargetHandle() const { return target_.Get(); }

    int32_t method = kMethodNone;
    uint8_t option = 0; // 1: no warning for a movie of the other script version
    int32_t level = -1;
    Value clipLoader;      // the MovieClipLoader told of a movie load
    Value variablesTarget; // the object that receives loaded variables
    Value xmlTarget;
    Ptr<XMLLoader> xmlLoader;
    Value styleSheetTarget;
    Ptr<CSSFileLoader> styleSheetLoader;

private:
    Ptr<RIr::DisplayObjectHandle> target_;
};

// The worker half of an XML or style-sheet load: builds the final URL, confines a plain path or
// file URL to the game and save folders, and lets the loader read it.
class FileLoadTask final : public RIr::LoaderTask {
public:
    // Why the URL is built (the URL builder sees it).
    enum UseKind : int32_t { kUseXML = 5, kUseStyleSheet = 6 };

    FileLoadTask(RIr::LoadStates* states, const String& basePath, const String& url, DataFileLoader* loader,
                 int32_t useKind, const String& gameFolder, const String& saveFolder);
    ~FileLoadTask() override;

    void Execute() override;
    bool IsDone() const;
    // After IsDone: whether the path was refused for lying outside both folders.
    bool WasRefused() const { return refused_; }
    const String& GetFinalURL() const { return finalUrl_; }

private:
    Ptr<DataFileLoader> loader_;
    String basePath_;
    String url_;
    String finalUrl_;
    String gameFolder_;
    String saveFolder_;
    int32_t useKind_;
    bool refused_ = false;
    volatile int32_t done_ = 0;
};

// The entries the movie polls (ThreadedLoadHolder::IsLoadFinished does the frame's step).
class FileLoadEntry : public RIr::ThreadedLoadHolder {
public:
    ~FileLoadEntry() override;
    RIr::LoadQueueEntry* GetRequest() const override { return request_; }
    bool IsPrepared() const override { return true; }
    bool IsLoadFinished() const override;
    void Cancel() override;

    FileLoadTask* GetTask() const { return task_.Get(); }
    bool IsStarted() const { return started_; }

protected:
    // Takes the request; starts the task (the loader is the request's) with the base path of
    // the movie at level 0.
    FileLoadEntry(MovieRoot* root, LoadRequest* request, DataFileLoader* loader, int32_t useKind);
    // The request's result on the movie's thread (never for a cancelled request).
    virtual void Complete(Environment* env) = 0;

    MovieRoot* root_;
    LoadRequest* request_;
    Ptr<RIr::LoadStates> loadStates_;
    Ptr<FileLoadTask> task_;
    bool started_ = false;
    mutable bool finished_ = false;
};

class XMLLoadEntry final : public FileLoadEntry {
public:
    XMLLoadEntry(MovieRoot* root, LoadRequest* request);

private:
    void Complete(Environment* env) override;
};

class CSSLoadEntry final : public FileLoadEntry {
public:
    CSSLoadEntry(MovieRoot* root, LoadRequest* request);

private:
    void Complete(Environment* env) override;
};

// A movie load into a clip or a level: waits for the task, then places the movie in steps over
// the following frames and tells the request's MovieClipLoader (start, progress, init, complete,
// or the error).
class MovieLoadEntry final : public RIr::ThreadedLoadHolder {
public:
    // Takes the request; the URL is already final (a confined path or a network URL).
    MovieLoadEntry(MovieRoot* root, LoadRequest* request, const String& url);
    ~MovieLoadEntry() override;

    RIr::LoadQueueEntry* GetRequest() const override { return request_; }
    bool IsPrepared() const override { return true; }
    bool IsLoadFinished() const override;
    void Cancel() override;

    // One frame's step; true when the entry is finished.
    bool Process();

private:
    // The movie whose format decides whether the ".rir" twin is tried first.
    RIr::MovieDefImpl* TwinRuleMovie() const;
    bool ResolveTarget();
    bool PlaceFailedLoad(Environment* env, Object* loader);
    bool CreateSprite(Environment* env, Object* loader);
    void RunInit(RIr::DisplayObjectBase* sprite, Object* loader);

    MovieRoot* root_;
    LoadRequest* request_;
    Ptr<RIr::MovieLoadTask> task_;
    Ptr<RIr::DisplayObjectBase> target_;
    int32_t newSpriteId_ = 0x10001;
    int32_t lastReported_ = 0;
    bool started_ = false;
    bool targetResolved_ = false;
    bool spriteCreated_ = false;
    bool initDone_ = false;
    mutable bool finished_ = false;
};

// The level a target text names: digits ("7"), or "_level" (exactly when caseSensitive, any case
// otherwise) and digits; *end after the digits. -1 for anything else (*end not written), and for
// a number past the 32-bit range.
int32_t ParseLevelTarget(const char* text, const char** end, bool caseSensitive);

} // namespace AS2
} // namespace Rediduduv
