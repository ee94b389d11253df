// AS2::MovieRoot: the script root of a movie whose script version is 1. It holds the movie's
// script-2 memory (heap, the movie's string pool, collector, the global context with the classes
// built so far), makes the display objects with their glue, finds levels and targets by path and
// answers the host's variable reads and stores. It runs no actions: this host has no script-2
// interpreter, so frames and action queues have nothing to run. Game thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "as2/context/GlobalContext.h"
#include "as2/table/NameTables.h"
#include "kernel/ref/CycleCollector.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/load/queue/LoadQueueEntryData.h"
#include "rir/movie/MovieImplObjectLink.h"
#include "rir/script/MovieRoot.h"

namespace Rediduduv {
class Heap;
namespace RIr {
class ASStringPool;
class DisplayObjContainer;
class LogState;
class MovieImpl;
class SpriteDef;
} // namespace RIr

namespace AS2 {

class AS2Support;
class CSSFileLoader;
class Environment;
class LoadRequest;
class Object;
class Value;
class XMLLoader;

// What the script objects of one movie live in. Display objects' glue holds it too, so the
// objects they keep can always be released, whatever goes first.
class MovieMemoryContext : public RIr::MemoryContext {
public:
    // Keeps heap and pool. The context builds its classes with names compared by identity;
    // environments on it compare by the root movie's version (MovieRoot::GetVersion).
    MovieMemoryContext(Heap* heap, RIr::ASStringPool* pool);
    ~MovieMemoryContext() override;

    GlobalContext* GetGlobalContext() { return &global_; }
    CycleCollector* GetCollector() { return &collector_; }

private:
    struct HeapHold {
        explicit HeapHold(Heap* heap);
        ~HeapHold();
        Heap* heap;
    };
    HeapHold heap_;
    Ptr<RIr::ASStringPool> pool_;
    CycleCollector collector_;
    GlobalContext global_;
};

class MovieRoot final : public RIr::MovieRoot,
                        private RIr::MovieImplCharacterFactory,
                        private RIr::DataLoadCompleter {
public:
    MovieRoot(RIr::MovieImpl* movie, Heap* heap, AS2Support* support);
    ~MovieRoot() override;

    // The root of a script-2 movie, else null.
    static MovieRoot* FromMovie(RIr::DisplayObjectMovie* movie);

    RIr::MovieImpl* GetMovie() const { return movie_; }
    MovieMemoryContext* GetMovieMemory() const { return memory_.Get(); }
    GlobalContext* GetGlobalContext() const { return memory_->GetGlobalContext(); }
    // The root movie's SWF version (0 before SetRootMovie).
    uint8_t GetVersion() const { return version_; }
    // The movie's log state with one reference for the caller (null when none).
    RIr::LogState* GetLogState() const;

    // The display object at a level: the first entry of the movie's level list with that
    // number; null when there is none.
    RIr::DisplayObjContainer* FindLevel(int32_t level) const;
    // The display object a target path names from level 0 ("_level0.menu", "/menu/button",
    // "menu.button"); null when none.
    RIr::DisplayObjectBase* FindTargetFromRoot(const char* path);
    // A display object with its glue, one reference for the caller; null when the character
    // has no class here. kind 3 makes a sprite of any timeline (a movie's root timeline too);
    // any other kind lets the character's own type decide (sprite, text field, button, shape,
    // static text).
    RIr::DisplayObjectBase* CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                            const RIr::CharacterCreateInfo& info,
                                            RIr::DisplayObjContainer* parent, int32_t id, int32_t kind);
    RIr::DisplayObjectBase* CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                            const RIr::CharacterCreateInfo& info,
                                            RIr::DisplayObjContainer* parent, int32_t id) override {
        return CreateCharacter(movie, info, parent, id, 0);
    }

    // RIr::MovieRoot.
    uint8_t GetAVMVersion() const override { return 1; }
    RIr::MemoryContext* GetMemoryContext() const override;
    // The movie's interface of managed host values (the movie owns it).
    RIr::Value::ObjectInterface* CreateObjectInterface() override;
    bool SetRootMovie(RIr::MovieDef* def) override;
    void AdvanceFrame(bool frameStepped) override { (void)frameStepped; }
    void BroadcastEnterFrame() override {}
    void FlushActions() override {}
    void ProcessLoadRequest(RIr::LoadQueueEntry* request, RIr::LoadStates* states) override;
    void ShutdownMovieContent() override;
    void UnloadRootMovie() override;
    void ForceCollectGarbage(int32_t kind) override;
    void SuspendGarbageCollection(bool suspend) override { (void)suspend; }
    void ScheduleGarbageCollection(int32_t kind) override { (void)kind; }

    void CreateString(RIr::Value* out, const char* text) override;
    void CreateStringW(RIr::Value* out, const char16_t* text) override;
    void CreateObject(RIr::Value* out, const char* className, const RIr::Value* args,
                      uint32_t argCount) override;
    void CreateArray(RIr::Value* out) override;
    void CreateFunction(RIr::Value* out, RIr::FunctionHandler* handler, void* userData) override;
    // "a.b.name", "/a/b:name", "_global.name": the last component is the variable, the rest
    // the object or display object that holds it (level 0 when there is no rest). Numbers,
    // booleans, strings, null and undefined; false for other host values or a target not found.
    bool SetVariable(const char* path, const RIr::Value& value, SetVarType mode) override;
    // The variable's value for number, boolean, string (characters valid while the variable
    // keeps that string), null and undefined kinds; false for others and for paths not found.
    bool GetVariable(RIr::Value* out, const char* path) override;
    bool Invoke(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount) override;
    bool FindDisplayObjectByPath(RIr::Value* out, const char* path) override;
    RIr::ASStringPool* GetStringPool() override;
    // A handle's path whose object died is looked up again from the root.
    RIr::DisplayObjectBase* ResolvePath(const RIr::ASString& path, uint32_t flags) override;

    // A script value as a host value: the type the host asked for in out (its conversion
    // request), else the value's own; strings, objects and display objects managed through the
    // movie's object interface.
    void ToHostValue(Environment* env, const Value& v, RIr::Value* out);

    // The functions scripts registered for the host to call (ExternalInterface.addCallback):
    // one record per name, a newer one replacing it. False when the table cannot grow.
    bool SetExternalCallback(const RIr::ASString& name, const ExternalCallback& callback);
    // The record of name; null when none is registered.
    const ExternalCallback* FindExternalCallback(const RIr::ASString& name) const;

    // The timeline of clips createEmptyMovieClip makes (one frame, nothing on it), made on first
    // use; null when it cannot be made.
    RIr::SpriteDef* GetEmptySpriteDef();

    // The environment a firing interval timer runs in: that of clip when it is a live display
    // object of this movie, else that of level 0; null when neither exists. Reused by every
    // timer (they fire one after the other).
    Environment* GetTimerEnvironment(RIr::DisplayObjectBase* clip);

    // --- loads (LoadRequests.h, AS2MovieRootLoads.cpp) ---
    // The folders plain paths and file URLs may be read from (empty: none, every such load is
    // refused).
    void SetFileRoots(const String& gameFolder, const String& saveFolder);
    const String& GetGameFolder() const { return gameFolder_; }
    const String& GetSaveFolder() const { return saveFolder_; }
    // The folder of level 0's movie file with its separator; empty without one.
    String GetBasePath() const;
    bool HasTaskManager() const;
    // Queues a filled request (the queue owns it), cancelling older requests for the same clip,
    // level, XML or style-sheet object; destroys it when it cannot be queued.
    void AddLoadRequest(LoadRequest* request);
    // A request from a class method: an unload, or any load without a task manager, waits in the
    // movie's plain queue; others go to AddLoadRequest.
    void SubmitLoadRequest(LoadRequest* request);
    // AddLoadRequest when the movie has a task manager, else the plain queue (null: nothing).
    void QueueRequest(LoadRequest* request);
    // An XML document for xml (counted by the request with loader until it completes).
    void QueueXmlLoad(Object* xml, XMLLoader* loader, const String& url, int32_t method);
    // A CSS file for a style sheet (an object that is a StyleSheetHolder); nothing for an empty
    // url. The holder's state and "onLoad" listeners hear of the result on a later frame.
    void QueueCssLoad(Object* styleSheet, CSSFileLoader* loader, const String& url);
    // A movie into target (its level when target is a level's root); the empty url unloads.
    // loader: the MovieClipLoader to tell, or null.
    void LoadMovie(RIr::DisplayObjectBase* target, const String& url, int32_t method, Object* loader);
    // Variables into target's script object (or its level).
    void LoadVariables(RIr::DisplayObjectBase* target, const String& url, int32_t method);
    // A movie into the clip the text names, else into the level it names ("_level5", "5"; the
    // whole text a level). False when nothing was queued.
    bool LoadClip(const char* text, const String& url, Environment* env, int32_t method, Object* loader);
    // A new empty clip in place of clip (its name, depth, place and creation frame); the new clip
    // with one reference for the caller, null when it could not be made.
    RIr::DisplayObjectBase* ReplaceWithEmptyClip(RIr::DisplayObjectBase* clip, int32_t id);

private:
    // DataLoadCompleter: variables into a clip or a LoadVars object.
    void CompleteBinaryLoad(RIr::LoadQueueEntry* request, RIr::LoadStates* states, const uint8_t* bytes,
                            int32_t byteCount, bool success) override;
    void CompleteVariablesLoad(RIr::LoadQueueEntry* request, RIr::LoadStates* states, const String& text,
                               int32_t byteCount, bool success) override;
    // An unload request, or a queued request that could not go to the task manager.
    void ProcessQueuedRequest(LoadRequest* request);

    // The classes of the context (the class library registers its classes here).
    void RegisterContextClasses();

    RIr::MovieImpl* movie_;
    AS2Support* support_;
    Ptr<MovieMemoryContext> memory_;
    uint8_t version_ = 0;
    // Both hold script objects: they go before the memory.
    ExternalCallbackTable callbacks_;
    Ptr<RIr::SpriteDef> emptySpriteDef_;
    std::unique_ptr<Environment> timerEnv_;
    String gameFolder_;
    String saveFolder_;
};

} // namespace AS2
} // namespace Rediduduv
