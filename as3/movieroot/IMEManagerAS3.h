// IMEManagerAS3: the movie side of input-method support for script-3 movies. It forwards the
// host's IME status texts to the IME movie's language bar and status window as
// rediduduv.rir.IMEEventEx events (only when someone listens), keeps the focus where it was
// while the user clicks the IME movie's own furniture, turns IME input on and off with the
// focus, calls into the IME movie by dotted path, and loads that movie into the running one.
// The host's IME manager (state type 27) is its platform; without one the focus is left alone.
// Game thread only.
#pragma once

#include <cstdint>
#include <string>

#include "as3/classes/rir/IMEManager.h"
#include "as3/vm/object/AS3Object.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
class MovieImpl;
class URLBuilder;
} // namespace RIr

namespace AS3 {

class MovieRoot;

class IMEManagerAS3 final : public RefCountBaseNTS<IMEManagerAS3, 340> {
public:
    enum LoadState : int32_t { kNotLoaded = 0, kLoadQueued = 1, kLoaded = 2 };

    IMEManagerAS3();
    ~IMEManagerAS3();
    IMEManagerAS3(const IMEManagerAS3&) = delete;
    IMEManagerAS3& operator=(const IMEManagerAS3&) = delete;

    // Forgets the IME movie's content and the movie (the load state stays).
    void Reset();
    // The movie served; null detaches. Its script root must be a script-3 root.
    void SetMovie(RIr::MovieImpl* movie) { movie_ = movie; }
    RIr::MovieImpl* GetMovie() const { return movie_; }
    void SetPlatform(IMEManager* platform) { platform_ = platform; }
    void SetIMEMovieName(const char* name) { imeMovieName_ = name ? name : ""; }
    const String& GetIMEMovieName() const { return imeMovieName_; }
    // The IME movie's furniture, set by the host side.
    void SetLangBar(RIr::DisplayObjectBase* object) { langBar_ = object; }
    void SetStatusWindow(RIr::DisplayObjectBase* object) { statusWindow_ = object; }
    void SetFocusOverride(RIr::DisplayObjectBase* object) { focusOverride_ = object; }
    // The handlers behind "SendIMEMessage" (given to the IME movie) and "SendLangBarMessage"
    // (given to language bars); either may be null.
    void SetHandlers(RIr::FunctionHandler* imeMessage, RIr::FunctionHandler* langBar);

    // Status texts: each an IMEEventEx of its type with the text as message.
    void SetCurrentLanguage(const char* text);
    void SetSupportedLanguages(const char* text);
    void SetSupportedIMENames(const char* text);
    void SetCurrentInputLanguage(const char* text);
    void SetIMEName(const char* text);
    void SetConversionStatus(const char* text);
    void RemoveStatusWindow(const char* text);
    void DisplayStatusWindow(const char* text);

    // Whether a movie is attached (the candidate-list state is the IME movie's to keep).
    bool QueryCandidateListState() const { return movie_ != nullptr; }
    // Whether controller 0's focus is a text field that takes IME input.
    bool IsTextFieldFocused() const;
    // Calls the method at the dotted path below the IME movie's content; false without content,
    // for an empty component ("a..b"), when a member on the way is missing, or when the call raised.
    bool InvokeIMEMovie(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount);
    // The object that gets the focus: the old one when the click went into the IME movie (an
    // ancestor has "IsCandidateList", "IsStatusWindow" or "isLanguageBar"), else newFocus. Tells
    // the platform that focus left a text field and switches IME input for the new one.
    RIr::DisplayObjectBase* OnFocusChange(uint32_t controller, RIr::DisplayObjectBase* oldFocus,
                                          RIr::DisplayObjectBase* newFocus, RIr::DisplayObjectBase* clicked);
    // Gives the display object's script object the member "SendLangBarMessage".
    void AttachLangBar(RIr::DisplayObjectBase* object);
    // Queues the IME movie's load once; true while a load is under way or done. When the
    // platform asks for it, a file that cannot be opened fails the call and a later one tries again.
    bool LoadIMEMovie();
    // Where the IME movie's file is looked for: movieName joined (through builder, else the
    // default joining) to the folder of movieURL when that is absolute, else to the whole current
    // directory. Empty when the current directory cannot be read.
    static std::string BuildIMEMoviePath(const char* movieName, const char* movieURL, RIr::URLBuilder* builder);
    // The load finished with content as the IME movie's root content: it gets "SendIMEMessage",
    // the state becomes loaded and its "Init" runs.
    void OnIMEMovieLoaded(AS3Object* content);
    // Gives the IME movie's root to the focus override, else to controller 0's focus when it is
    // a text field, as the owner of its candidate list; nothing without either.
    void ApplyCandidateListOwner();
    // The display object of the IME movie's content; null before it loads or when the content
    // is no display object.
    RIr::DisplayObjectBase* GetIMEMovieRoot() const;
    int32_t GetLoadState() const { return loadState_; }
    AS3Object* GetIMEContent() const { return content_.Get(); }

private:
    class LoadHandler;

    MovieRoot* GetRoot() const;
    // Whether the platform's file opener opens the IME movie's file (true with no opener).
    bool IMEMovieFileFound() const;
    // The loader's "complete": its content becomes the IME movie's.
    void OnLoaderComplete();
    void DispatchIMEEvent(const char* text, const char* type, bool toStatusWindow);
    // Sets name on object to a host function over handler (its user data the name, a literal); a
    // raised error is reported.
    void SetHostFunction(AS3Object* object, const char* name, RIr::FunctionHandler* handler);

    String imeMovieName_;
    RIr::MovieImpl* movie_ = nullptr;
    Ptr<RIr::DisplayObjectBase> langBar_;
    Ptr<RIr::DisplayObjectBase> statusWindow_;
    Ptr<RIr::DisplayObjectBase> focusOverride_;
    RIr::FunctionHandler* imeMessageHandler_ = nullptr;
    RIr::FunctionHandler* langBarHandler_ = nullptr;
    Ptr<IMEManager> platform_;
    int32_t loadState_ = kNotLoaded;
    GCPtr<AS3Object> content_;
    GCPtr<AS3Object> loader_;
    LoadHandler* loadHandler_ = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
