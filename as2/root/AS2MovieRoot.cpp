// The script-2 movie root: memory, levels, the character factory and the host's variables.
#include "as2/root/AS2MovieRoot.h"

#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/classes/Broadcaster.h"
#include "as2/classes/CoreClasses.h"
#include "as2/classes/GlobalFunctions.h"
#include "as2/classes/ValueClasses.h"
#include "as2/classes/load/LoadVarsClass.h"
#include "as2/classes/load/MovieClipLoaderClass.h"
#include "as2/classes/load/SharedObjectClass.h"
#include "as2/classes/load/XMLNodeClass.h"
#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/classes/movie/ExternalInterfaceClass.h"
#include "as2/classes/movie/IMEClass.h"
#include "as2/classes/movie/KeyMouse.h"
#include "as2/classes/movie/MovieClipClass.h"
#include "as2/classes/movie/SoundClass.h"
#include "as2/classes/text/SelectionClass.h"
#include "as2/classes/text/StyleSheetClass.h"
#include "as2/classes/text/TextFieldClass.h"
#include "as2/classes/text/TextFormatClass.h"
#include "as2/classes/text/TextSnapshotClass.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/Object.h"
#include "as2/root/AvmButton.h"
#include "as2/root/AvmSprite.h"
#include "as2/root/AvmTextField.h"
#include "as2/root/HostValues.h"
#include "as2/root/IntervalTimer.h"
#include "as2/root/LoadRequests.h"
#include "as2/root/OtherCharacters.h"
#include "as2/root/VariableLookup.h"
#include "as2/value/Value.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/queue/LoadQueueEntry.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/LogState.h"
#include "rir/string/ASStringPool.h"
#include "rir/text/StaticTextCharacter.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Ties a script-2 movie to its host: it owns the script memory, creates the characters that movie
// data describes, and reads and writes script variables by path. The constructor builds the memory
// context and registers the classes, and SetRootMovie then fixes the script version and installs
// level 0. Path and variable calls depend on both, as they run in an Environment made for level 0
// with that version. Without a heap or a string pool memory_ stays null, and the calls that need
// script refuse.
const uint32_t kRootLogType = 0x31000;
// The type code of CreateCharacter that asks for a sprite.
constexpr int32_t kKindSprite = 3;

// Declared early because the constructor installs it, while its definition needs MovieRoot's
// members and stands further down.
Environment* RootTimerEnvironment(RIr::MovieImpl* movie, RIr::DisplayObjectBase* clip);

// A host value as a script value; false for kinds script-2 cannot take here.
bool FromHostValue(GlobalContext* global, const RIr::Value& in, Value* out) {
    switch (in.GetType()) {
    case RIr::Value::kUndefined:
        out->SetUndefined();
        return true;
    case RIr::Value::kNull:
        out->SetNull();
        return true;
    case RIr::Value::kBoolean:
        out->SetBoolean(in.GetBool());
        return true;
    case RIr::Value::kInt:
        // Both integer kinds become doubles, which hold any 32-bit value exactly. An Int of 7 is
        // stored as the number 7.0.
        out->SetNumber(double(in.GetInt()));
        return true;
    case RIr::Value::kUInt:
        out->SetNumber(double(in.GetUInt()));
        return true;
    case RIr::Value::kNumber:
        out->SetNumber(in.GetNumber());
        return true;
    case RIr::Value::kString: {
        const char* text = in.GetString();
        // A null text pointer becomes the empty string rather than a failure.
        out->SetString(global->CreateString(text ? text : "").GetEntry());
        return true;
    }
    default:
        return false;
    }
}

// Reverses FromHostValue for plain values. An integer keeps its own kind here, although
// FromHostValue stores integers as numbers.
bool PrimitiveToHostValue(const Value& in, RIr::Value* out) {
    switch (in.GetKind()) {
    case Value::kUndefined:
    // An unset slot is internal to the script model, so the host sees it as undefined.
    case Value::kUnset:
        out->SetUndefined();
        return true;
    case Value::kNull:
        *out = RIr::Value::Null();
        return true;
    case Value::kBoolean:
        *out = RIr::Value::Boolean(in.GetBoolean());
        return true;
    case Value::kNumber:
        *out = RIr::Value::Number(in.GetNumber());
        return true;
    case Value::kInteger:
        *out = RIr::Value::Int(in.GetInteger());
        return true;
    case Value::kString:
        *out = RIr::Value::CString(in.GetStringEntry()->chars);
        return true;
    // Objects, functions and other kinds that are not plain values are refused, and out is left as
    // it was.
    default:
        return false;
    }
}

} // namespace

// --- memory ---

MovieMemoryContext::HeapHold::HeapHold(Heap* h) : heap(h) {
    // The heap must not be null; the root checks this before it makes a memory context.
    heap->AddRef();
}

MovieMemoryContext::HeapHold::~HeapHold() {
    heap->Release();
}

// The global context receives the collector's address, so collector_ has to be declared before
// global_ to be built first and destroyed last.
MovieMemoryContext::MovieMemoryContext(Heap* heap, RIr::ASStringPool* pool)
    : heap_(heap), pool_(pool), global_(pool, heap, &collector_) {}

// The members go in reverse order: the global context collects its objects while the
// collector, the pool and the heap still exist.
MovieMemoryContext::~MovieMemoryContext() = default;

// --- root ---

MovieRoot::MovieRoot(RIr::MovieImpl* movie, Heap* heap, AS2Support* support)
    : movie_(movie), support_(support) {
    RIr::ASStringPool* pool = movie_->GetStringPool();
    // A missing heap or pool does not stop construction. The root then exists without script, and
    // SetRootMovie returns false.
    if (heap && pool)
        memory_ = AdoptRef(new MovieMemoryContext(heap, pool));
    if (memory_)
        RegisterContextClasses();
    movie_->SetCharacterFactory(this);
    // The function carries no pointer to this root but finds the root from the movie it is given,
    // so installing it again for another movie changes nothing.
    SetTimerEnvironmentLookup(RootTimerEnvironment);
}

MovieRoot::~MovieRoot() {
    // Both are dropped in the body, while memory_ still exists: the callback table takes its
    // storage from the context's heap, and the timer environment is built on the global context.
    callbacks_.Destroy();
    timerEnv_.reset();
}

RIr::Value::ObjectInterface* MovieRoot::CreateObjectInterface() {
    return new HostObjectInterface(this);
}

bool MovieRoot::SetExternalCallback(const RIr::ASString& name, const ExternalCallback& callback) {
    // The table is allocated from the script heap, so without a memory context no callback can be
    // stored.
    if (!memory_)
        return false;
    return callbacks_.Set(GetGlobalContext()->GetHeap(), name.GetEntry(), callback);
}

const ExternalCallback* MovieRoot::FindExternalCallback(const RIr::ASString& name) const {
    if (!callbacks_.Exists())
        return nullptr;
    int64_t i = callbacks_.FindName(name.GetEntry(), true);
    // Points into the table, not to a copy, so it must not be kept once the table changes or is
    // destroyed.
    return i >= 0 ? &callbacks_.At(i).callback : nullptr;
}

RIr::SpriteDef* MovieRoot::GetEmptySpriteDef() {
    // Made on the first request and then shared. The caller gets a plain pointer, and the count
    // stays with emptySpriteDef_.
    if (!emptySpriteDef_) {
        // Without movie data: the timeline has no version or frame rate of its own.
        emptySpriteDef_ = AdoptRef(new RIr::SpriteDef(nullptr));
        if (emptySpriteDef_)
            emptySpriteDef_->InitEmpty();
    }
    return emptySpriteDef_.Get();
}

namespace {

// Timers of every script-2 movie find their environment through the movie's root.
Environment* RootTimerEnvironment(RIr::MovieImpl* movie, RIr::DisplayObjectBase* clip) {
    // A movie that is not script-2, or no movie at all, gives no root and so no environment.
    MovieRoot* root = movie ? MovieRoot::FromMovie(movie->GetObjectMovie()) : nullptr;
    return root ? root->GetTimerEnvironment(clip) : nullptr;
}

} // namespace

Environment* MovieRoot::GetTimerEnvironment(RIr::DisplayObjectBase* clip) {
    RIr::DisplayObjectBase* target = nullptr;
    // The clip is used only if it has script glue and belongs to this movie; otherwise the timer
    // runs on level 0.
    if (clip && DisplayGlue::FromDisplayObject(clip) && clip->GetMovie() == movie_->GetObjectMovie())
        target = clip;
    else
        target = FindLevel(0);
    if (!target || !memory_)
        return nullptr;
    // One environment serves all timers and is rebuilt only when the version has changed, for
    // instance after SetRootMovie brought in a file of another version.
    if (!timerEnv_ || timerEnv_->GetVersion() != version_)
        timerEnv_ = std::make_unique<Environment>(GetGlobalContext(), version_, nullptr);
    // Retargets the shared environment, so a pointer from an earlier call now works on this clip
    // too. Callers should use the result before asking again.
    timerEnv_->SetTarget(target);
    return timerEnv_.get();
}

MovieRoot* MovieRoot::FromMovie(RIr::DisplayObjectMovie* movie) {
    // Version 1 is the virtual machine this root serves; the cast then also rejects a root of
    // another class.
    if (!movie || movie->GetAVMVersion() != 1)
        return nullptr;
    return dynamic_cast<MovieRoot*>(movie->GetMovieRoot());
}

void MovieRoot::RegisterContextClasses() {
    // Each class is built on first use. Script objects of buttons take Object's prototype until
    // Button is registered.
    GlobalContext* global = memory_->GetGlobalContext();
    InstallGlobalFunctions(global);
    // The chain stops at the first registration that fails, so the classes after it are not
    // registered either. The failure is logged and the root carries on with what it has.
    if (!RegisterCoreClasses(global) || !RegisterValueClasses(global) || !RegisterBroadcasterClass(global) ||
        !RegisterKeyAndMouse(global) || !RegisterExternalInterfaceClass(global) ||
        !RegisterMovieClipClass(global) || !RegisterBitmapDataClass(global) || !RegisterSoundClass(global) ||
        !RegisterXMLClasses(global) || !RegisterMovieClipLoaderClass(global) || !RegisterLoadVarsClass(global) ||
        !RegisterSharedObjectClass(global) || !RegisterTextFormatClass(global) || !RegisterStyleSheetClass(global) ||
        !RegisterSelectionClass(global) || !RegisterTextSnapshotClass(global) ||
        !RegisterTextFieldClass(global) || !RegisterIMEClass(global))
        LogKernelError("AS2::MovieRoot: the movie's script classes could not be registered");
}

RIr::MemoryContext* MovieRoot::GetMemoryContext() const {
    // The count is added for the caller, who has to release it. Without a context the result is
    // null and nothing is counted.
    if (memory_)
        memory_->AddRef();
    return memory_.Get();
}

RIr::LogState* MovieRoot::GetLogState() const {
    return movie_->GetLogState();
}

RIr::ASStringPool* MovieRoot::GetStringPool() {
    return movie_->GetStringPool();
}

bool MovieRoot::SetRootMovie(RIr::MovieDef* def) {
    auto* defImpl = dynamic_cast<RIr::MovieDefImpl*>(def);
    if (!defImpl || !defImpl->GetDataDef() || !memory_)
        return false;
    const int32_t version = defImpl->GetVersion();
    // The version is clamped to fit a byte: -1 becomes 0, 8 stays 8 and 300 becomes 255.
    // Environments made from here on use it.
    version_ = uint8_t(version < 0 ? 0 : version > 255 ? 255 : version);
    Ptr<AS2Sprite> root =
        AdoptRef(new AS2Sprite(defImpl->GetDataDef(), defImpl, movie_->GetObjectMovie(), nullptr, 0, true));
    if (!root)
        return false;
    // The level number is set before the movie installs the sprite, in the same order as for a
    // level loaded later.
    root->GetGlue()->SetLevel(0);
    return movie_->SetLevelMovie(0, root.Get(), def);
}

void MovieRoot::ProcessLoadRequest(RIr::LoadQueueEntry* request, RIr::LoadStates* states) {
    (void)states;
    // The queue's entry type is the general one, so the cast picks out this root's own requests;
    // others are logged and not processed.
    if (auto* own = dynamic_cast<LoadRequest*>(request)) {
        ProcessQueuedRequest(own);
        return;
    }
    Log::LogMessage(movie_->GetLog(), &kRootLogType, "Load request ignored: not a script-2 request");
}

void MovieRoot::ShutdownMovieContent() {
    movie_->ClearPlayList();
}

void MovieRoot::UnloadRootMovie() {
    // The host's callbacks go first, so script that runs while levels unload no longer finds them.
    callbacks_.Destroy();
    // Unloads from the last position and reads the count anew each time, since an unload changes
    // the list. With levels 0 and 5 at positions 0 and 1, level 5 goes first and level 0 after it.
    // The loop ends only because each unload shortens the list.
    while (movie_->GetLevelCount() > 0)
        movie_->UnloadLevel(movie_->GetLevelNumberAt(movie_->GetLevelCount() - 1));
}

void MovieRoot::ForceCollectGarbage(int32_t kind) {
    (void)kind; // one collector generation here
    if (!memory_)
        return;
    // One pass can release objects that held others, so passes repeat until the collector reports
    // nothing more to do.
    while (memory_->GetCollector()->Collect()) {
    }
}

// Host values: script-2 objects are not handed to the host here.
void MovieRoot::CreateString(RIr::Value* out, const char* text) {
    (void)text;
    out->SetUndefined();
}
void MovieRoot::CreateStringW(RIr::Value* out, const char16_t* text) {
    (void)text;
    out->SetUndefined();
}
void MovieRoot::CreateObject(RIr::Value* out, const char* className, const RIr::Value* args,
                             uint32_t argCount) {
    (void)className;
    (void)args;
    (void)argCount;
    out->SetUndefined();
}
void MovieRoot::CreateArray(RIr::Value* out) {
    out->SetUndefined();
}
void MovieRoot::CreateFunction(RIr::Value* out, RIr::FunctionHandler* handler, void* userData) {
    (void)handler;
    (void)userData;
    out->SetUndefined();
}

bool MovieRoot::Invoke(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount) {
    (void)path;
    (void)result;
    (void)args;
    (void)argCount;
    return false;
}

bool MovieRoot::FindDisplayObjectByPath(RIr::Value* out, const char* path) {
    (void)out;
    (void)path;
    return false;
}

// --- levels and paths ---

RIr::DisplayObjContainer* MovieRoot::FindLevel(int32_t level) const {
    return movie_->GetLevelMovie(level);
}

RIr::DisplayObjectBase* MovieRoot::FindTargetFromRoot(const char* path) {
    RIr::DisplayObjContainer* level0 = FindLevel(0);
    // A lookup needs level 0 as its starting point, so before SetRootMovie has succeeded it finds
    // nothing.
    if (!path || !memory_ || !level0)
        return nullptr;
    GlobalContext* global = GetGlobalContext();
    Environment env(global, version_, level0);
    Value found;
    GetVarRequest request(global->CreateString(path));
    request.value = &found;
    // A path that leads nowhere is an ordinary answer for the host, so it leaves no message in the
    // log.
    request.flags = GetVarRequest::kNoFailureLog;
    if (!AS2::ResolvePath(&env, request))
        return nullptr;
    return found.ToDisplayObject(&env);
}

RIr::DisplayObjectBase* MovieRoot::ResolvePath(const RIr::ASString& path, uint32_t flags) {
    (void)flags;
    // An empty path would name the root itself; a handle without path names nothing.
    if (path.IsEmpty())
        return nullptr;
    return FindTargetFromRoot(path.ToCStr());
}

bool MovieRoot::GetVariable(RIr::Value* out, const char* path) {
    RIr::DisplayObjContainer* level0 = FindLevel(0);
    if (!path || !out || !memory_ || !level0)
        return false;
    GlobalContext* global = GetGlobalContext();
    Environment env(global, version_, level0);
    Value value;
    GetVarRequest request(global->CreateString(path));
    request.value = &value;
    request.flags = GetVarRequest::kNoFailureLog;
    // Here and on the failures above out is not written, so the host keeps its old value unless
    // the call returns true.
    if (!AS2::GetVariable(&env, request))
        return false;
    // A variable that exists but holds an object also gives false.
    return PrimitiveToHostValue(value, out);
}

bool MovieRoot::SetVariable(const char* path, const RIr::Value& value, SetVarType mode) {
    (void)mode; // no sticky records: the variable is set now or not at all
    RIr::DisplayObjContainer* level0 = FindLevel(0);
    if (!path || !*path || !memory_ || !level0)
        return false;
    GlobalContext* global = GetGlobalContext();
    Environment env(global, version_, level0);
    Value stored;
    // Converted before the path is looked at, so a value of an unsupported kind is refused without
    // resolving anything.
    if (!FromHostValue(global, value, &stored)) {
        Log::LogMessage(movie_->GetLog(), &kRootLogType,
                        "SetVariable(\"%s\"): the value's kind is not supported", path);
        return false;
    }
    // The variable is the last component; what comes before it names its holder.
    const char* split = nullptr;
    // Finds the last '.' or ':'. In "_root.menu.title" that is index 10, which gives the holder
    // "_root.menu" and the name "title". A slash does not split, so "a/b:c" gives the holder "a/b"
    // and the name "c".
    for (const char* p = path; *p; ++p) {
        if (*p == '.' || *p == ':')
            split = p;
    }
    ObjectInterface* holder = nullptr;
    Value target;
    // With no separator, or with one as the first character, there is no holder path and the
    // variable belongs to level 0: "score" and ".score" both set score there.
    if (split && split > path) {
        GetVarRequest request(global->CreateString(path, size_t(split - path)));
        request.value = &target;
        request.flags = GetVarRequest::kNoFailureLog;
        if (AS2::ResolvePath(&env, request))
            holder = target.ToObjectInterface(&env);
    } else {
        DisplayGlue* glue = DisplayGlue::FromDisplayObject(level0);
        holder = glue ? glue->GetObjectInterface() : nullptr;
    }
    const char* name = split ? split + 1 : path;
    // Refuses a holder that could not be resolved and a path that ends in a separator, such as
    // "menu.", which leaves the name empty.
    if (!holder || !*name)
        return false;
    return holder->SetMember(&env, global->CreateString(name), stored, 0);
}

// --- characters ---

RIr::DisplayObjectBase* MovieRoot::CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                                   const RIr::CharacterCreateInfo& info,
                                                   RIr::DisplayObjContainer* parent, int32_t id,
                                                   int32_t kind) {
    // The object is returned with the count it was made with. The caller adopts it, as
    // MovieLoadEntry::CreateSprite does with AdoptRef.
    RIr::CharacterDef* def = info.characterDef;
    if (!def)
        return nullptr;
    // The kind overrides the definition's own type, which lets a movie's main timeline become a
    // sprite. The load entry passes the same number, so the two constants have to stay equal.
    if (kind == kKindSprite) {
        auto* timeline = dynamic_cast<RIr::FrameTimeline*>(def);
        // Without a parent the sprite is a loaded movie's root.
        return timeline ? new AS2Sprite(timeline, info.bindDef, movie, parent, id, parent == nullptr)
                        : nullptr;
    }
    switch (def->GetCharacterType()) {
    case RIr::CharacterDef::kCharacterSprite:
        // A sprite placed by a timeline is not a movie's root, even when no parent is given. The
        // casts in this switch also check that the definition really has the class its type code
        // promises, and a mismatch gives null.
        if (auto* timeline = dynamic_cast<RIr::FrameTimeline*>(def))
            return new AS2Sprite(timeline, info.bindDef, movie, parent, id, false);
        return nullptr;
    case RIr::CharacterDef::kCharacterShape:
        // Needs no cast, because a shape is built from the general definition.
        return new AS2Shape(def, info.bindDef, movie, parent, id);
    case RIr::CharacterDef::kCharacterEditText:
        if (auto* editDef = dynamic_cast<RIr::EditTextDef*>(def))
            return new AS2TextField(editDef, info.bindDef, movie, parent, id);
        return nullptr;
    case RIr::CharacterDef::kCharacterStaticText:
        if (auto* text = dynamic_cast<RIr::StaticTextDef*>(def))
            return new AS2StaticText(text, info.bindDef, movie, parent, id);
        return nullptr;
    case RIr::CharacterDef::kCharacterButton:
        if (auto* buttonDef = dynamic_cast<RIr::ButtonDef*>(def)) {
            auto* button = new AS2Button(buttonDef, info.bindDef, movie, parent, id);
            // Done before the button is handed out, so callers get one with its state records
            // already in place.
            if (button)
                button->BuildStateRecords();
            return button;
        }
        return nullptr;
    default:
        return nullptr; // the movie logs the kind it could not make
    }
}

} // namespace AS2
} // namespace Rediduduv
