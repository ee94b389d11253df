// IMEManagerAS3: status events, the focus hook, calls into the IME movie and its load.
#include "as3/movieroot/IMEManagerAS3.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/host/HostFunctionObject.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "kernel/container/Array.h"
#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "rir/display/InteractiveObject.h"
#include "rir/load/data/MovieDef.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Connects a running script-3 movie with the host's input-method platform. Work that touches
// script first gets the root and its VM through GetRoot and gives up quietly without them.
// LoadIMEMovie builds a script Loader, listens for "complete" and starts the load; the listener
// leads through OnLoaderComplete to OnIMEMovieLoaded, which keeps the content, installs the host
// function and calls the movie's Init. Only with that content can InvokeIMEMovie reach methods by
// path. Status texts become script events on the language bar or status window, and focus changes
// are put to the platform before IME input is switched.
Multiname IMEPublicName(VM& vm, const char* name) {
    return Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(vm.GetStringManager().CreateFromCString(name)));
}

AS3Object* IMEScriptObjectOf(RIr::DisplayObjectBase* object) {
    // Null passes through: no object, or an object without script-3 glue, gives null, so callers
    // test only the result.
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    return glue ? glue->GetScriptObject() : nullptr;
}

// A text field that takes typed text (the only kind that takes IME input).
AS3TextField* IMETextField(RIr::DisplayObjectBase* object) {
    AS3TextField* field = object ? AS3TextField::FromDisplayObject(object) : nullptr;
    return field && !field->IsReadOnly() ? field : nullptr;
}

// A function object, or a method of the object it was read from (a declared method reads back
// as a closure, not as an object).
bool IMECallable(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kObject:
        // A value of object kind can still carry a null pointer.
        return v.AsObject() != nullptr;
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure:
        return true;
    default:
        return false;
    }
}

// The dotted path's components; false for an empty path or an empty component ("a..b", ".a").
bool SplitIMEPath(const char* path, std::vector<std::string>* parts) {
    parts->clear();
    if (!path || !*path)
        return false;
    // For "a.bc" the first pass stores "a" and moves start behind the dot; the second finds no
    // dot, stores "bc" and returns true. For "a." the second pass starts at the terminator, so end
    // equals start and the path is refused, with "a" left in parts.
    for (const char* start = path;;) {
        const char* dot = std::strchr(start, '.');
        const char* end = dot ? dot : start + std::strlen(start);
        if (end == start)
            return false;
        parts->emplace_back(start, end);
        if (!dot)
            return true;
        start = dot + 1;
    }
}

} // namespace

std::string IMEManagerAS3::BuildIMEMoviePath(const char* movieName, const char* movieURL,
                                             RIr::URLBuilder* builder) {
    String directory(movieURL ? movieURL : "");
    const bool hasDirectory = RIr::ExtractDirectoryPath(&directory);
    // A relative folder is replaced, not joined: for a movie loaded from "ui/hud" the "ui/" is
    // dropped and the current directory alone is used.
    if (!hasDirectory || !RIr::IsAbsolutePath(directory.ToCStr())) {
        // The whole current directory, however long.
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing; the empty string
        // returned then makes IMEMovieFileFound answer false.
        const std::filesystem::path current = std::filesystem::current_path(ec);
        if (ec)
            return std::string();
        std::string text = current.string();
        // The folder must end in a slash: "/opt/app" becomes "/opt/app/", while "/" stays as it
        // is.
        if (text.empty() || text.back() != '/')
            text += '/';
        directory = String(text.c_str());
    }
    String url;
    const RIr::LocationInfo location(RIr::LocationInfo::kUseLoad, String(movieName ? movieName : ""), directory);
    if (builder)
        builder->BuildURL(&url, location);
    else
        RIr::DefaultBuildURL(&url, location);
    return std::string(url.ToCStr());
}

bool IMEManagerAS3::IMEMovieFileFound() const {
    // Needs both platform_ and movie_. LoadIMEMovie, the caller, tests platform_ itself and has a
    // movie because its GetRoot call succeeded.
    RIr::StateSet* states = platform_->GetFileStates();
    Ptr<RIr::FileOpenerBase> opener = states ? states->GetStateAs<RIr::FileOpenerBase>() : nullptr;
    if (!opener)
        return true; // nothing to check with
    Ptr<RIr::URLBuilder> builder = states->GetStateAs<RIr::URLBuilder>();
    RIr::MovieDef* def = movie_->GetMovieDef();
    const std::string path = BuildIMEMoviePath(imeMovieName_.ToCStr(), def ? def->GetFileURL() : nullptr,
                                               builder.Get());
    if (path.empty())
        return false;
    // Opened only as a test; the Ptr lets go of the file when the function returns.
    Ptr<File> file = AdoptRef(opener->OpenFile(path.c_str(), RIr::FileOpenerBase::kReadBufferedFlags,
                                               RIr::FileOpenerBase::kDefaultMode));
    return file && file->IsOpen() && file->LastError() == File::Error_None;
}

// The listener of the IME movie's "complete": hands the loader's content to the manager.
class IMEManagerAS3::LoadHandler final : public RIr::FunctionHandler {
public:
    explicit LoadHandler(IMEManagerAS3* manager) : manager_(manager) {}
    void AddRef() override { ++refs_; }
    void Release() override {
        if (--refs_ == 0)
            delete this;
    }
    void Call(const RIr::HostCallParams&) override {
        // Null once the manager has detached, so a "complete" that arrives after its end is
        // ignored.
        if (manager_)
            manager_->OnLoaderComplete();
    }
    // The manager is going: later calls do nothing.
    void Detach() { manager_ = nullptr; }

private:
    IMEManagerAS3* manager_;
    // Starts at one for the manager that creates the handler; its destructor gives that reference
    // back.
    uint32_t refs_ = 1;
};

IMEManagerAS3::IMEManagerAS3() = default;

IMEManagerAS3::~IMEManagerAS3() {
    if (loadHandler_) {
        // Detach has to come before Release: if someone else still holds a reference, the handler
        // lives on and would otherwise call into a destroyed manager.
        loadHandler_->Detach();
        loadHandler_->Release();
    }
    SetHandlers(nullptr, nullptr);
}

void IMEManagerAS3::Reset() {
    // Without content InvokeIMEMovie returns false and GetIMEMovieRoot null; without the movie
    // GetRoot gives null, which stops the events as well.
    content_.Reset();
    movie_ = nullptr;
}

void IMEManagerAS3::SetHandlers(RIr::FunctionHandler* imeMessage, RIr::FunctionHandler* langBar) {
    // The new handlers are retained before the old ones are released, so passing the current
    // handler again is fine: a count of 1 goes to 2 and back to 1, where the reverse order would
    // reach 0 and could destroy it.
    if (imeMessage)
        imeMessage->AddRef();
    if (langBar)
        langBar->AddRef();
    if (imeMessageHandler_)
        imeMessageHandler_->Release();
    if (langBarHandler_)
        langBarHandler_->Release();
    imeMessageHandler_ = imeMessage;
    langBarHandler_ = langBar;
}

MovieRoot* IMEManagerAS3::GetRoot() const {
    RIr::MovieRoot* root = movie_ ? movie_->GetScriptRoot() : nullptr;
    // The version test is what makes the downcast valid; a root of another script version counts
    // as no root.
    return root && root->GetAVMVersion() == 2 ? static_cast<MovieRoot*>(root) : nullptr;
}

// ---- Status events ------------------------------------------------------------------------------

void IMEManagerAS3::SetCurrentLanguage(const char* text) {
    DispatchIMEEvent(text, "SetCurrentLanguage", true);
}
void IMEManagerAS3::SetSupportedLanguages(const char* text) {
    DispatchIMEEvent(text, "SetSupportedLanguages", false);
}
void IMEManagerAS3::SetSupportedIMENames(const char* text) {
    DispatchIMEEvent(text, "SetSupportedIMENames", false);
}
void IMEManagerAS3::SetCurrentInputLanguage(const char* text) {
    DispatchIMEEvent(text, "SetCurrentInputLanguage", false);
}
void IMEManagerAS3::SetIMEName(const char* text) {
    DispatchIMEEvent(text, "SetIMEName", false);
}
void IMEManagerAS3::SetConversionStatus(const char* text) {
    DispatchIMEEvent(text, "SetConversionStatus", true);
}
void IMEManagerAS3::RemoveStatusWindow(const char* text) {
    DispatchIMEEvent(text, "RemoveStatusWindow", true);
}
void IMEManagerAS3::DisplayStatusWindow(const char* text) {
    DispatchIMEEvent(text, "DisplayStatusWindow", true);
}

void IMEManagerAS3::DispatchIMEEvent(const char* text, const char* type, bool toStatusWindow) {
    MovieRoot* root = GetRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    RIr::DisplayObjectBase* target = toStatusWindow ? statusWindow_.Get() : langBar_.Get();
    AS3Object* object = IMEScriptObjectOf(target);
    EventDispatcher* d = EventDispatcher::FromObject(object);
    // With an exception already pending no listener is started, so that error is left for whoever
    // raised it.
    if (!vm || !d || vm->IsExceptionPending())
        return;
    StringManager& sm = vm->GetStringManager();
    const RIr::ASString eventType = sm.CreateFromCString(type);
    // Asked before the event object is built, so a text nobody listens for costs no allocation of
    // one.
    if (!d->HasListenersOfType(eventType, false))
        return;
    GCPtr<AS3Object> made;
    if (!CreateIMEEventExObject(made, *vm, eventType, sm.CreateCopyFromCString(text ? text : "")))
        return;
    // Listeners are script and may lead to the window being replaced or dropped while they run;
    // these two references keep the display object and its script object alive until the dispatch
    // is over.
    Ptr<RIr::DisplayObjectBase> keep(target);
    GCPtr<AS3Object> hold(object);
    if (auto* e = dynamic_cast<Event*>(made.Get())) {
        e->SetTarget(object);
        EventDispatcher::DispatchEventObject(d, e, AS3DisplayObj::FromDisplayObject(target));
    }
    // An error left by a listener is reported here, so it does not stay pending after the host's
    // call and block the next event.
    if (vm->IsExceptionPending())
        root->ReportAndClearException();
}

// ---- Focus --------------------------------------------------------------------------------------

bool IMEManagerAS3::IsTextFieldFocused() const {
    if (!movie_)
        return false;
    Ptr<RIr::InteractiveObject> focused = movie_->GetFocusedObject(0);
    return IMETextField(focused.Get()) != nullptr;
}

RIr::DisplayObjectBase* IMEManagerAS3::OnFocusChange(uint32_t controller, RIr::DisplayObjectBase* oldFocus,
                                                     RIr::DisplayObjectBase* newFocus,
                                                     RIr::DisplayObjectBase* clicked) {
    // Without a platform, or when it declines the change, the new focus stands and IME input is
    // not switched.
    if (!platform_ || !platform_->CheckFocusChange(controller, oldFocus, newFocus))
        return newFocus;
    MovieRoot* root = GetRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    if (clicked && vm) {
        static const char* const kFurniture[] = {"IsCandidateList", "IsStatusWindow", "isLanguageBar"};
        // Climbs from the clicked object through its parents, so a click on a small part deep
        // inside the candidate list still finds the marker on the list itself. Objects without a
        // script object are passed over, not treated as the end of the chain.
        for (RIr::DisplayObjectBase* o = clicked; o; o = o->GetParent()) {
            AS3Object* object = IMEScriptObjectOf(o);
            if (!object)
                continue;
            // Only the marker's presence counts; its value is not read, so a property set to false
            // still matches. Returning here comes before OnFocusLeft and EnableIME, which leaves
            // the IME as it was during the click.
            for (const char* name : kFurniture)
                if (object->HasProperty(IMEPublicName(*vm, name), true))
                    return oldFocus;
        }
    }
    if (AS3TextField* newField = newFocus ? AS3TextField::FromDisplayObject(newFocus) : nullptr)
        if (RIr::DisplayObjectBase* imeRoot = GetIMEMovieRoot())
            newField->SetCandidateListOwner(imeRoot);
    AS3TextField* oldField = oldFocus ? AS3TextField::FromDisplayObject(oldFocus) : nullptr;
    // Read-only fields count here too, unlike in the test that decides whether IME input is turned
    // on.
    if (oldField) {
        platform_->OnFocusLeft(oldFocus);
        if (!newFocus) {
            platform_->EnableIME(false);
            return nullptr;
        }
    }
    // A read-only field, another kind of object or null turns IME input off.
    platform_->EnableIME(IMETextField(newFocus) != nullptr);
    return newFocus;
}

// ---- The IME movie ------------------------------------------------------------------------------

void IMEManagerAS3::SetHostFunction(AS3Object* object, const char* name, RIr::FunctionHandler* handler) {
    MovieRoot* root = GetRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    // A null handler means the member is not set at all. SetHandlers therefore has to run before
    // AttachLangBar or the IME movie's load completes; functions already installed are not remade
    // when the handlers change later.
    if (!vm || !object || !handler)
        return;
    GCPtr<HostFunctionObject> function;
    // The handler learns which function was called from its name (a literal).
    function.Adopt(HostFunctionObject::Create(root, handler, const_cast<char*>(name)));
    if (!function)
        return;
    AS3Value value;
    value.SetObject(function.Get());
    if (!object->SetProperty(IMEPublicName(*vm, name), value) || vm->IsExceptionPending())
        root->ReportAndClearException();
}

void IMEManagerAS3::AttachLangBar(RIr::DisplayObjectBase* object) {
    SetHostFunction(IMEScriptObjectOf(object), "SendLangBarMessage", langBarHandler_);
}

bool IMEManagerAS3::InvokeIMEMovie(const char* path, RIr::Value* result, const RIr::Value* args,
                                   uint32_t argCount) {
    MovieRoot* root = GetRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    if (!vm || !content_ || !path || vm->IsExceptionPending())
        return false;
    std::vector<std::string> parts;
    if (!SplitIMEPath(path, &parts)) {
        Log::LogMessage(movie_->GetLog(), &MovieRoot::kLogScriptWarning, "IME: no method at path '%s'",
                        path ? path : "");
        return false;
    }
    AS3Value self;
    // The loop walks all components but the last, and self ends as the receiver. For
    // "panel.list.show" it reads panel from the content and list from panel; show is then looked
    // up on list and called with list as this. For "Init" the loop does not run and the content
    // itself is the receiver.
    self.SetObject(content_.Get());
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        AS3Object* object = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
        AS3Value member;
        // A missing member and a getter that raised end the same way: what is pending is reported
        // and the call fails.
        if (!object || !object->GetProperty(IMEPublicName(*vm, parts[i].c_str()), member) ||
            vm->IsExceptionPending()) {
            root->ReportAndClearException();
            return false;
        }
        self = member;
    }
    AS3Object* object = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    AS3Value method;
    if (!object || !object->GetProperty(IMEPublicName(*vm, parts.back().c_str()), method) ||
        !IMECallable(method)) {
        root->ReportAndClearException();
        return false;
    }
    Array<AS3Value> scriptArgs;
    for (uint32_t i = 0; i < argCount; ++i) {
        AS3Value v;
        root->ToAS3Value(args[i], v);
        // The append can fail for lack of memory; the method is then not called with a shortened
        // argument list.
        if (!scriptArgs.PushBack(v))
            return false;
    }
    AS3Value out;
    // With no arguments a null pointer is passed instead of asking the empty array for its data.
    const bool ok = vm->CallFunction(method, self, out, argCount, argCount ? scriptArgs.GetData() : nullptr) &&
                    !vm->IsExceptionPending();
    if (!ok) {
        root->ReportAndClearException();
        return false;
    }
    // Written only after a successful call, so on failure the caller's value is untouched.
    if (result)
        root->ToRIrValue(out, *result);
    return true;
}

bool IMEManagerAS3::LoadIMEMovie() {
    MovieRoot* root = GetRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    if (!vm)
        return false;
    // Covers queued and loaded alike, so repeated calls start one load.
    if (loadState_ != kNotLoaded)
        return true;
    // A missing file leaves the state as it was, so a later call tries again.
    if (platform_ && platform_->ChecksIMEMovieFile() && !IMEMovieFileFound())
        return false;
    GCPtr<AS3Object> loader;
    GCPtr<AS3Object> request;
    // The loader gets the name as it was set; the path from BuildIMEMoviePath serves only the file
    // check above.
    AS3Value url(vm->GetStringManager().CreateFromChars(imeMovieName_.ToCStr(), imeMovieName_.GetSize()));
    if (!vm->ConstructByClassName(loader, "flash.display.Loader", 0, nullptr) ||
        !vm->ConstructByClassName(request, "flash.net.URLRequest", 1, &url))
        return false;
    AS3Value info;
    if (!loader->GetProperty(IMEPublicName(*vm, "contentLoaderInfo"), info) || !info.IsObject() ||
        !info.AsObject()) {
        root->ReportAndClearException();
        return false;
    }
    // Made once and kept, so a retry after a failed attempt reuses the same handler.
    if (!loadHandler_)
        loadHandler_ = new LoadHandler(this);
    GCPtr<HostFunctionObject> listener;
    // No name is passed as user data because LoadHandler::Call ignores its parameters.
    listener.Adopt(HostFunctionObject::Create(root, loadHandler_, nullptr));
    if (!listener)
        return false;
    AS3Value infoValue = info;
    AS3Value loaderValue;
    loaderValue.SetObject(loader.Get());
    AS3Value listenArgs[2];
    listenArgs[0].SetString(vm->GetStringManager().CreateFromCString("complete"));
    listenArgs[1].SetObject(listener.Get());
    AS3Value addListener;
    AS3Value load;
    AS3Value ignored;
    AS3Value requestValue;
    requestValue.SetObject(request.Get());
    auto* infoObject = static_cast<AS3Object*>(info.AsObject());
    // The steps run left to right and stop at the first failure. The listener is added before load
    // is called, so a completion cannot slip by unheard.
    if (!infoObject->GetProperty(IMEPublicName(*vm, "addEventListener"), addListener) ||
        !vm->CallFunction(addListener, infoValue, ignored, 2, listenArgs) || vm->IsExceptionPending() ||
        !loader->GetProperty(IMEPublicName(*vm, "load"), load) ||
        !vm->CallFunction(load, loaderValue, ignored, 1, &requestValue) || vm->IsExceptionPending()) {
        root->ReportAndClearException();
        return false;
    }
    // The stored pointer keeps the loader alive while the load runs and is where OnLoaderComplete
    // reads the content from. The state changes only now, so any failure above leaves kNotLoaded
    // and a later call may try again.
    loader_ = loader;
    loadState_ = kLoadQueued;
    return true;
}

void IMEManagerAS3::OnLoaderComplete() {
    MovieRoot* root = GetRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    // Once content is held, a further "complete" is ignored, so Init is not run a second time from
    // here.
    if (!vm || !loader_ || content_)
        return;
    AS3Value content;
    if (!loader_->GetProperty(IMEPublicName(*vm, "content"), content) || vm->IsExceptionPending()) {
        root->ReportAndClearException();
        return;
    }
    if (content.IsObject() && content.AsObject())
        OnIMEMovieLoaded(static_cast<AS3Object*>(content.AsObject()));
}

void IMEManagerAS3::OnIMEMovieLoaded(AS3Object* content) {
    MovieRoot* root = GetRoot();
    if (!root || !content)
        return;
    // The first content stays: a different object passed later is not taken over, and the steps
    // below work on the one already held.
    if (!content_)
        content_ = content;
    // Installed before Init runs, so that Init can already send messages to the host.
    SetHostFunction(content_.Get(), "SendIMEMessage", imeMessageHandler_);
    loadState_ = kLoaded;
    ApplyCandidateListOwner();
    // The result is ignored: a movie without a callable Init still counts as loaded.
    InvokeIMEMovie("Init", nullptr, nullptr, 0);
}

RIr::DisplayObjectBase* IMEManagerAS3::GetIMEMovieRoot() const {
    AS3DisplayObj* glue = content_ ? AS3DisplayObj::FromScriptObject(content_.Get()) : nullptr;
    return glue ? glue->GetDisplayObject() : nullptr;
}

void IMEManagerAS3::ApplyCandidateListOwner() {
    // The override wins outright: when it is set but is not a text field, nothing is assigned and
    // the real focus is not tried. This covers a field that had the focus before the IME movie
    // arrived; OnFocusChange serves later ones.
    RIr::DisplayObjectBase* target = focusOverride_.Get();
    // Declared outside the block because target is a raw pointer into it and is used until the
    // end.
    Ptr<RIr::InteractiveObject> focused;
    if (!target && movie_) {
        focused = movie_->GetFocusedObject(0);
        target = focused.Get();
    }
    AS3TextField* field = target ? AS3TextField::FromDisplayObject(target) : nullptr;
    RIr::DisplayObjectBase* imeRoot = GetIMEMovieRoot();
    if (field && imeRoot)
        field->SetCandidateListOwner(imeRoot);
}

} // namespace AS3
} // namespace Rediduduv
