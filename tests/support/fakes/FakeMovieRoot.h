// FakeMovieRoot: a script root that records what the movie asks of it, makes a FakeLevelSprite
// as root movie, and keeps host values in a FakeObjectInterface that counts references; also
// the container and interactive stand-ins that play in a real movie.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rir/script/MovieRoot.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/InteractiveObject.h"
#include "rir/load/queue/LoadQueueEntry.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace Test {

// A container playing as a level (or a child) that counts the movie's calls. It reports itself
// as a sprite so the movie asks it whether its first frame is loaded.
class FakeLevelSprite : public RIr::DisplayObjContainer {
public:
    // The definition is kept as a raw pointer, so the caller must hold it for as long as the
    // sprite may use it. Without a parent the sprite plays as a level; with one it is a child.
    FakeLevelSprite(RIr::MovieImpl* movie, RIr::MovieDef* def, RIr::DisplayObjectBase* parent = nullptr,
                    int32_t id = 1)
        : DisplayObjContainer(nullptr, movie->GetObjectMovie(), parent, id), def(def) {
        SetFlags(kFlagSprite);
    }

    void OnInsertionAsLevel(int32_t level) override {
        // Noted before the base class runs, so the number is already visible to anything the base
        // call triggers.
        insertedAs = level;
        DisplayObjContainer::OnInsertionAsLevel(level);
    }
    uint32_t GetCurrentFrame() const override { return frame; }
    bool HasLooped() const override { return looped; }
    void GotoFrame(uint32_t f) override { frame = f; }
    int32_t GetPlayState() const override { return state; }
    void SetPlayState(int32_t s) override { state = s; }
    // Not a real count: 1 says the first frame has arrived and 0 that it has not. Clear
    // frameLoaded to hold a movie at that stage.
    uint32_t GetLoadingFrame() const override { return frameLoaded ? 1 : 0; }
    bool OnEventUnload() override {
        ++unloads;
        // Logged before the base class does its work, so this sprite's line comes ahead of lines
        // its children may add to the same log during that call. A null log switches this off.
        if (log)
            log->push_back("unload " + std::to_string(GetId()));
        return DisplayObjContainer::OnEventUnload();
    }
    void ClearDisplayList() override {
        ++clears;
        DisplayObjContainer::ClearDisplayList();
    }
    // Counts only; no frame content is run or built.
    void ExecuteFirstFrame() override { ++firstFrames; }
    void SetFontChangeFlags(uint32_t mask) override {
        fontMasks.push_back(mask);
        DisplayObjContainer::SetFontChangeFlags(mask);
    }
    int32_t CheckAdvanceStatus(bool) override { return advanceStatus; }
    void AdvanceFrame(bool nextFrame, float) override {
        // The base class is not called, so the fake plays no frames of its own. Behaviour during
        // an advance, such as unloading something, is supplied through onAdvance, which runs after
        // the count and the log line.
        ++advances;
        if (log)
            log->push_back("advance " + std::to_string(GetId()));
        if (onAdvance)
            onAdvance(nextFrame);
    }

    RIr::MovieDef* def;
    // Stays -1 until the sprite is inserted as a level, which tells that case apart from level 0.
    int32_t insertedAs = -1;
    uint32_t frame = 0;
    bool looped = false;
    int32_t state = 0;
    bool frameLoaded = true;
    int32_t advanceStatus = 1;
    int unloads = 0;
    int clears = 0;
    int firstFrames = 0;
    int advances = 0;
    std::vector<uint32_t> fontMasks;
    // Borrowed: share one vector between sprites and play objects to see their relative order, and
    // keep it alive longer than they are.
    std::vector<std::string>* log = nullptr;
    std::function<void(bool)> onAdvance;
};

// A plain interactive object (not a container) that records its advances and unloads.
class FakePlayObject : public RIr::InteractiveObject {
public:
    FakePlayObject(RIr::MovieImpl* movie, RIr::DisplayObjectBase* parent, int32_t id,
                   std::vector<std::string>* log = nullptr)
        : InteractiveObject(nullptr, movie->GetObjectMovie(), parent, id), log(log) {}

    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    // The caller's argument is ignored; the test picks the status through the field, which starts
    // at 1.
    int32_t CheckAdvanceStatus(bool) override { return advanceStatus; }
    void AdvanceFrame(bool, float) override {
        ++advances;
        if (log)
            log->push_back("advance " + std::to_string(GetId()));
        if (onAdvance)
            onAdvance();
    }
    bool OnEventUnload() override {
        ++unloads;
        if (log)
            log->push_back("unload " + std::to_string(GetId()));
        // The counter and log are written first; the base class still performs the unload and
        // decides the result.
        return InteractiveObject::OnEventUnload();
    }

    std::vector<std::string>* log;
    int32_t advanceStatus = 1;
    int advances = 0;
    int unloads = 0;
    std::function<void()> onAdvance;
};

// Script objects are ids; the interface counts the host's references to each.
class FakeObjectInterface : public RIr::Value::ObjectInterface {
public:
    // A first use creates the entry at 0 before adding one. Entries are never erased, so a
    // balanced object stays in the map with 0, and one released too often shows a negative number.
    void AddRef(RIr::Value*, uint64_t payload) override { ++refs[payload]; }
    void Release(RIr::Value*, uint64_t payload) override { --refs[payload]; }
    void ToString(String& out, const RIr::Value&) const override { out = "[object Fake]"; }
    bool GetWorldMatrix(uint64_t, Render::Matrix2x4*) const override { return false; }

    std::map<uint64_t, int> refs;
};

// Mostly a recorder: calls become counters or list entries, and the std::function fields let a
// test act inside a call. Script values are imitated with numbers, where objects, arrays,
// functions and display objects draw ids from one counter and share a single object interface.
class FakeMovieRoot : public RIr::MovieRoot {
public:
    explicit FakeMovieRoot(RIr::MovieImpl* movie) : movie(movie) {}

    uint8_t GetAVMVersion() const override { return 2; }
    RIr::MemoryContext* GetMemoryContext() const override { return nullptr; }
    RIr::Value::ObjectInterface* CreateObjectInterface() override {
        // The root keeps a plain pointer for the values it creates later and does not delete it.
        // This must run before the first managed value is made, because those pass the pointer on
        // as it stands.
        objectInterface = new FakeObjectInterface();
        return objectInterface;
    }
    bool SetRootMovie(RIr::MovieDef* def) override {
        // Refuses before a sprite is made, so the sprite field and level 0 stay as they were.
        if (refuseRoot)
            return false;
        sprite = MakePtr<FakeLevelSprite>(movie, def);
        return movie->SetLevelMovie(0, sprite, def);
    }
    void AdvanceFrame(bool stepped) override { advanceFrames.push_back(stepped); }
    void BroadcastEnterFrame() override { ++enterFrames; }
    void FlushActions() override { ++flushes; }
    RIr::DisplayObjectBase* ResolvePath(const RIr::ASString& path, uint32_t) override {
        return resolvePath ? resolvePath(path.ToCStr()) : nullptr;
    }
    void ProcessLoadRequest(RIr::LoadQueueEntry* request, RIr::LoadStates*) override {
        // The id is noted before the callback, so it is recorded whatever the callback does to the
        // request.
        processed.push_back(request->GetId());
        if (onLoadRequest)
            onLoadRequest(request);
    }
    void ShutdownMovieContent() override { ++shutdowns; }
    void UnloadRootMovie() override {
        // Unloads from the last level to the first and reads the count again on each pass, since
        // unloading shrinks the list. With two levels it takes index 1, then index 0.
        while (movie->GetLevelCount() > 0)
            movie->UnloadLevel(movie->GetLevelNumberAt(movie->GetLevelCount() - 1));
    }
    void ForceCollectGarbage(int32_t kind) override { collects.push_back(kind); }
    void SuspendGarbageCollection(bool) override {}
    void ScheduleGarbageCollection(int32_t) override {}
    void OnNamedInteractiveChildAdded(RIr::InteractiveObject* child) override {
        namedChildren.push_back(child);
    }

    // Values: strings and arrays are plain; objects and functions are managed ids.
    void CreateString(RIr::Value* out, const char* text) override {
        strings.push_back(text);
        // The payload is the size after the push, so it is a position counted from 1: the first
        // string gets 1 and is found at strings[0].
        out->SetPlain(RIr::Value::kString, strings.size());
    }
    // The text is not stored; the value gets the wide string type with payload 0.
    void CreateStringW(RIr::Value* out, const char16_t*) override { out->SetPlain(RIr::Value::kStringW, 0); }
    void CreateObject(RIr::Value* out, const char* className, const RIr::Value*, uint32_t argCount) override {
        lastClass = className ? className : "";
        lastArgCount = argCount;
        // The counter is raised first, so ids start at 1. An object followed by an array gets 1
        // and 2, which keeps their reference counts apart in refs.
        out->SetManaged(RIr::Value::kObject, ++nextObject, 0, objectInterface);
    }
    void CreateArray(RIr::Value* out) override {
        out->SetManaged(RIr::Value::kArray, ++nextObject, 0, objectInterface);
    }
    void CreateFunction(RIr::Value* out, RIr::FunctionHandler*, void*) override {
        out->SetManaged(RIr::Value::kClosure, ++nextObject, 0, objectInterface);
    }
    bool SetVariable(const char* path, const RIr::Value& value, SetVarType) override {
        // Keeps just the integer reading of the value, and a second write to the same path
        // replaces the first.
        variables[path] = value.GetInt();
        return true;
    }
    bool Invoke(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount) override {
        // Recorded before the path is judged, so calls to "missing" appear in the list too. Those
        // return false and leave result unwritten.
        invoked.push_back(path);
        if (std::string(path) == "missing")
            return false;
        if (result)
            *result = RIr::Value::Int(args && argCount ? args[0].GetInt() + 1 : 0);
        return true;
    }
    bool FindDisplayObjectByPath(RIr::Value* out, const char* path) override {
        // The one path that resolves; for others out is left unwritten. Each successful lookup
        // gives a new id, even for the same path.
        if (std::string(path) != "root.child")
            return false;
        out->SetManaged(RIr::Value::kDisplayObject, ++nextObject, 0, objectInterface);
        return true;
    }

    // A plain pointer that adds no reference, so the movie must be alive whenever the root uses
    // it.
    RIr::MovieImpl* movie;
    FakeObjectInterface* objectInterface = nullptr;
    Ptr<FakeLevelSprite> sprite;
    bool refuseRoot = false;
    std::vector<bool> advanceFrames;
    int enterFrames = 0;
    int flushes = 0;
    int shutdowns = 0;
    std::vector<int32_t> collects;
    std::vector<uint32_t> processed;
    std::function<void(RIr::LoadQueueEntry*)> onLoadRequest;
    std::vector<std::string> strings;
    std::string lastClass;
    uint32_t lastArgCount = 0;
    uint64_t nextObject = 0;
    std::map<std::string, int32_t> variables;
    std::vector<std::string> invoked;
    std::vector<RIr::InteractiveObject*> namedChildren;
    // What ResolvePath answers for a path (null without it).
    std::function<RIr::DisplayObjectBase*(const std::string&)> resolvePath;
};

// Creates a movie with a fake script root attached and, given a definition, its root movie set.
inline Ptr<RIr::MovieImpl> MakeFakeRootMovie(RIr::MovieDef* def, FakeMovieRoot** rootOut = nullptr) {
    // Create returns an object that already carries a reference; AdoptRef takes that one over
    // instead of adding another.
    Ptr<RIr::MovieImpl> movie = AdoptRef(RIr::MovieImpl::Create(nullptr));
    Ptr<FakeMovieRoot> root = MakePtr<FakeMovieRoot>(movie.Get());
    // Attached before the root movie is set, so the movie has its script root by the time level 0
    // arrives.
    movie->AttachScriptRoot(root);
    if (def)
        root->SetRootMovie(def);
    if (rootOut)
        *rootOut = root.Get();
    return movie;
}

} // namespace Test
} // namespace Rediduduv
