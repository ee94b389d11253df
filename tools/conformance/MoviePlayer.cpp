// The movie is made without its first frame so the runner's services are in place before any
// script runs; frame 1 is then an advance by no time and every later frame an advance by
// exactly one frame's time. Trace output is kept up to the last frame: what the movie prints
// while it is torn down (removal handlers) goes to the log, not the trace.
#include "tools/conformance/MoviePlayer.h"

#include <algorithm>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/render/DeviceWindow.h"
#include "app/render/DeviceWrapper.h"
#include "as2/root/AS2Support.h"
#include "as2/xml/ParserExpat.h"
#include "as3/classes/net/FileSharedObjectStorage.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/ScriptHostServices.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/thread/Thread.h"
#include "media/sound/AsyncSoundLoaderImpl.h"
#include "media/sound/MixerSoundRenderer.h"
#include "media/video/VideoState.h"
#include "platform/audio/AudioMixer.h"
#include "platform/gpu/Gpu.h"
#include "render/context/DisplayHandle.h"
#include "render/context/tree/TreeRoot.h"
#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/image/texture/TextureManager.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/ImageFileHandlerRegistryState.h"
#include "rir/state/LogState.h"
#include "rir/state/TaskManagerState.h"

namespace Rediduduv::Conformance {

namespace {

constexpr uint32_t kTraceType = 0x1000;
// An error no script handler caught: the reference prints it with the trace.
constexpr uint32_t kUncaughtErrorType = 0x34000;

// Whether an uncaught error's text is whole, "<Class>Error: Error #<id>: <message>", as the
// reference prints it (an id without text in the machine's table stays a log line).
bool IsWholeErrorText(const std::string& text) {
    const size_t colon = text.find(": Error #");
    if (colon == std::string::npos || colon < 5 || text.compare(colon - 5, 5, "Error") != 0)
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalpha(static_cast<unsigned char>(text[i])))
            return false;
    size_t i = colon + 9;
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    return i > digits && text.compare(i, 2, ": ") == 0;
}
// Whether the machine added its note on where the error arose in script, ` (name "N",
// receiver R, method M, line L)` with the parts known. Such errors stay log lines: the reference
// follows its own with a stack text that is not ours to match, and a movie's trace is judged on
// the errors raised outside script (the root-class check) only, as before the errors had texts.
// The note ends the first line: the lines after it name the callers ("    at ...").
bool HasErrorOrigin(const std::string& text) {
    size_t end = std::min(text.find('\n'), text.size());
    while (end > 0 && text[end - 1] == '\r')
        --end;
    if (end == 0 || text[end - 1] != ')')
        return false;
    static const char* const kParts[] = {" (name \"", " (receiver ", " (method ", " (line "};
    for (const char* part : kParts) {
        if (text.rfind(part, end) != std::string::npos)
            return true;
    }
    return false;
}
// The root render modes: edge anti-aliasing on (as the host plays movies) and off (quality low).
constexpr uint32_t kEdgeAAOn = 4;
constexpr uint32_t kEdgeAAOff = 8;
constexpr size_t kTaskStackSize = 0x20000;

std::string Format(const char* format, va_list args) {
    if (!format)
        return std::string();
    va_list copy;
    va_copy(copy, args);
    char local[512];
    const int n = vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (size_t(n) < sizeof(local))
        return std::string(local, size_t(n));
    // Long lines are kept whole.
    std::string text(size_t(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}

// What the movie and the machine write: trace text (the movie's log, until closed) and every
// other message as log lines. Any thread (loads may log from their own).
class CaptureLog : public Log {
public:
    // The machine's log passes its lines on to the movie's (one list, in order), none as trace.
    explicit CaptureLog(CaptureLog* lineTarget = nullptr) : lineTarget_(lineTarget) {}

    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override {
        std::string text = Format(format, args);
        if (lineTarget_) {
            lineTarget_->AddLine(std::move(text));
            return;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        if (id.type == kTraceType) {
            // The reference's log ends a line at a carriage return (a text field's paragraph end).
            std::replace(text.begin(), text.end(), '\r', '\n');
            if (!closed_) {
                trace_ += text;
                return;
            }
            text = "trace after the last frame: " + text;
        } else if (id.type == kUncaughtErrorType && !closed_ && IsWholeErrorText(text) &&
                   !HasErrorOrigin(text)) {
            // Kept among the log lines as well.
            trace_ += text;
            if (text.empty() || text.back() != '\n')
                trace_ += '\n';
        }
        AddLineLocked(std::move(text));
    }
    void AddLine(std::string text) {
        std::lock_guard<std::mutex> hold(mutex_);
        AddLineLocked(std::move(text));
    }
    void Close() {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = true;
    }
    std::string TakeTrace() {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::move(trace_);
    }
    std::vector<std::string> TakeLines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::move(lines_);
    }

private:
    void AddLineLocked(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines_.push_back(std::move(text));
    }

    CaptureLog* const lineTarget_;
    std::mutex mutex_;
    bool closed_ = false;
    std::string trace_;
    std::vector<std::string> lines_;
};

// A view without a platform window: the swap chain keeps its frames in memory.
class HeadlessView : public Platform::Device::Window {
public:
    HeadlessView(uint32_t width, uint32_t height) {
        config_ = Platform::ViewConfig::Default();
        config_.width = int32_t(width);
        config_.height = int32_t(height);
    }
    SDL_Window* GetHandle() const override { return nullptr; }
    void GetViewConfig(Platform::ViewConfig* out) const override { *out = config_; }
    void ConfigureWindow(const Platform::ViewConfig& config) override { config_ = config; }
    const Platform::ViewConfig& Config() const { return config_; }

private:
    Platform::ViewConfig config_;
};

// The host's graphics device and HAL on this thread, drawing the movie's display tree as the
// render thread does.
class FrameDrawer {
public:
    FrameDrawer(uint32_t width, uint32_t height) : view_(width, height), device_(nullptr) {}
    ~FrameDrawer() {
        if (started_)
            device_.ShutdownGraphics();
    }
    bool Start(std::string* why) {
        Platform::ViewConfig config = view_.Config();
        config.flags |= Platform::ViewConfig::kPrecompileShaders;
        if (!device_.InitGraphics(config, &view_, GetCurrentThreadId())) {
            *why = "the graphics device could not be started";
            return false;
        }
        started_ = true;
        return true;
    }
    Render::HAL* GetHAL() { return device_.GetHAL(); }
    // Takes the movie's latest snapshot (keeps them from piling up between pictures).
    void Consume(RIr::MovieImpl* movie) {
        if (Render::HAL* hal = device_.GetHAL())
            movie->GetDisplayHandle()->NextCapture(hal->GetRenderNotify());
    }
    bool Draw(RIr::MovieImpl* movie, RgbaImage* out) { return DrawOnce(movie) && Read(out); }
    bool DrawOnce(RIr::MovieImpl* movie) {
        Render::HAL* hal = device_.GetHAL();
        Render::DisplayHandle* handle = movie->GetDisplayHandle();
        if (!hal || !handle || !hal->BeginFrame())
            return false;
        hal->BeginScene();
        Platform::Gpu::DeviceContext* context = device_.GetRenderingContext();
        if (context && device_.GetRenderTargetView()) {
            const float black[4] = {0, 0, 0, 1};
            context->ClearRenderTargetView(device_.GetRenderTargetView(), black);
        }
        handle->NextCapture(hal->GetRenderNotify());
        if (Render::TreeRoot* root = handle->GetRoot()) {
            const Render::TreeRootData* data = root->GetRenderData();
            const bool ownViewport = data && data->viewport.Width != 0 && data->viewport.Height != 0;
            const Platform::ViewConfig& c = view_.Config();
            Render::Viewport viewport;
            viewport.BufferWidth = viewport.Width = c.width;
            viewport.BufferHeight = viewport.Height = c.height;
            if (!ownViewport)
                hal->BeginDisplay(Render::Color(0), viewport, false, Render::Matrix2x4::Identity);
            hal->DrawRoot(root);
            if (!ownViewport)
                hal->EndDisplay();
        }
        hal->EndScene();
        hal->EndFrame();
        if (context && context != device_.GetImmediateContext()) {
            Platform::Gpu::Ref<Platform::Gpu::CommandList> list;
            if (Platform::Gpu::Succeeded(context->FinishCommandList(false, list.Put())) && list)
                device_.GetImmediateContext()->ExecuteCommandList(list.Get(), false);
        }
        return true;
    }
    bool Read(RgbaImage* out) {
        out->pixels.clear();
        if (!device_.ReadBackBuffer(&out->pixels, &out->width, &out->height))
            return false;
        // The expected pictures are opaque: so is what reaches the screen.
        for (size_t i = 3; i < out->pixels.size(); i += 4)
            out->pixels[i] = 0xFF;
        return true;
    }

private:
    HeadlessView view_;
    Platform::DeviceWrapper device_;
    bool started_ = false;
};

// The save folder of one play: a new folder under the system's temporary folder, removed with
// everything in it when the play ends.
class TemporarySaveFolder {
public:
    TemporarySaveFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "conformance-save-XXXXXX").string();
        if (!ec && mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporarySaveFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TemporarySaveFolder(const TemporarySaveFolder&) = delete;
    TemporarySaveFolder& operator=(const TemporarySaveFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
};

// The host's sound renderer over a mixer that no device drives: after each frame the player
// makes the sounds asked for, starts the plays and mixes that frame's time of audio itself, so
// channels end and positions move with the frames, whatever the machine's speed.
class HeadlessSound {
public:
    HeadlessSound() : loader_(Media::AsyncSoundLoaderImpl::GetInstance()) {
        renderer_ = Media::MixerSoundRenderer::Create();
        if (renderer_ && !renderer_->Initialize(&mixer_, true, false)) {
            renderer_->Release();
            renderer_ = nullptr;
        }
    }
    ~HeadlessSound() {
        loader_->Stop();
        if (renderer_) {
            renderer_->Finalize();
            renderer_->Release();
        }
    }
    HeadlessSound(const HeadlessSound&) = delete;
    HeadlessSound& operator=(const HeadlessSound&) = delete;

    // Null when the renderer could not be made.
    RIr::SoundRenderer* GetRenderer() const { return renderer_; }
    // What AfterFrame mixes is appended here (null: dropped).
    void KeepMix(std::vector<float>* mix) { mix_ = mix; }
    // Frames mixed so far: the runner's clock, in kOutputRate counts a second.
    static int64_t MixedFrames(void* self) { return int64_t(static_cast<HeadlessSound*>(self)->mixed_); }
    static int64_t MixRate(void*) { return Platform::AudioMixer::kOutputRate; }

    // After a frame: the loads, the loader's hand-back (finished loads, then plays), the
    // renderer's update, then the frame's audio.
    void AfterFrame(float seconds) {
        loader_->RunLoads();
        loader_->Update();
        if (!renderer_)
            return;
        renderer_->Update();
        owed_ += double(seconds) * Platform::AudioMixer::kOutputRate;
        uint32_t frames = uint32_t(owed_);
        owed_ -= frames;
        float block[Platform::AudioMixer::kMaxBlock * 2];
        while (frames > 0) {
            const uint32_t n = frames < uint32_t(Platform::AudioMixer::kMaxBlock) ? frames
                                                                               : Platform::AudioMixer::kMaxBlock;
            mixer_.render(n, block);
            if (mix_)
                mix_->insert(mix_->end(), block, block + n * 2);
            frames -= n;
            mixed_ += n;
        }
    }

private:
    Platform::AudioMixer mixer_;
    Media::MixerSoundRenderer* renderer_ = nullptr;
    Media::AsyncSoundLoaderImpl* loader_;
    std::vector<float>* mix_ = nullptr;
    uint64_t mixed_ = 0;
    double owed_ = 0.0; // output frames not yet mixed
};

// fscommand("captureImage") marks the frame being played for a picture.
class RunnerHostServices : public AS3::ScriptHostServices {
public:
    bool NavigateToURL(const char*) override { return false; }
    void FSCommand(const char* command, const char*) override {
        if (command && std::string(command) == "captureImage")
            ++captureRequests;
    }
    uint32_t captureRequests = 0;
};

// The keys held down, and the modifier bits a window reports with every key: Shift 0x01,
// Control 0x02, Alt 0x04 (a modifier key's own press already counts it, its release no longer
// does).
struct HeldKeys {
    uint8_t modifiers = 0;
    std::vector<uint32_t> keys;

    uint8_t Press(const InputEvent& e) {
        static constexpr uint8_t kBits[3] = {0x01, 0x02, 0x04};
        const bool down = e.kind == InputEvent::Kind::kKeyDown;
        if (e.keyCode >= 16 && e.keyCode <= 18) {
            const uint8_t bit = kBits[e.keyCode - 16];
            modifiers = down ? uint8_t(modifiers | bit) : uint8_t(modifiers & ~bit);
        }
        auto at = std::find(keys.begin(), keys.end(), e.keyCode);
        if (down && at == keys.end())
            keys.push_back(e.keyCode);
        else if (!down && at != keys.end())
            keys.erase(at);
        return uint8_t(modifiers | e.modifiers);
    }
    bool IsDown(uint32_t keyCode) const { return std::find(keys.begin(), keys.end(), keyCode) != keys.end(); }
};

void SendInput(RIr::MovieImpl* movie, const InputEvent& e, HeldKeys* held);

// A text control reaches the player as the key its key map binds to the action, pressed and
// released; while that key is down its own press has reached the player already.
void SendTextControl(RIr::MovieImpl* movie, const InputEvent& e, HeldKeys* held) {
    if (held->IsDown(e.keyCode))
        return;
    InputEvent press = e;
    press.kind = InputEvent::Kind::kKeyDown;
    SendInput(movie, press, held);
    press.kind = InputEvent::Kind::kKeyUp;
    SendInput(movie, press, held);
}

void SendInput(RIr::MovieImpl* movie, const InputEvent& e, HeldKeys* held) {
    RIr::MovieHostEvent event;
    switch (e.kind) {
    case InputEvent::Kind::kWait:
        return;
    case InputEvent::Kind::kMouseMove:
        event.type = RIr::MovieHostEvent::kMouseMove;
        break;
    case InputEvent::Kind::kMouseDown:
        event.type = RIr::MovieHostEvent::kMouseDown;
        break;
    case InputEvent::Kind::kMouseUp:
        event.type = RIr::MovieHostEvent::kMouseUp;
        break;
    case InputEvent::Kind::kMouseWheel:
        event.type = RIr::MovieHostEvent::kMouseWheel;
        event.wheelDelta = e.wheelLines;
        break;
    case InputEvent::Kind::kKeyDown:
    case InputEvent::Kind::kKeyUp:
        event.type = e.kind == InputEvent::Kind::kKeyDown ? RIr::MovieHostEvent::kKeyDown
                                                          : RIr::MovieHostEvent::kKeyUp;
        // As a window reports keys: the character only names the key; typed text comes as
        // TextInput events of its own.
        event.keyCode = e.keyCode;
        event.ascii = e.charCode < 0x80 ? uint8_t(e.charCode) : 0;
        event.modifiers = held->Press(e);
        break;
    case InputEvent::Kind::kChar:
        event.type = RIr::MovieHostEvent::kChar;
        event.charCode = e.charCode;
        event.ascii = e.charCode < 0x80 ? uint8_t(e.charCode) : 0;
        break;
    case InputEvent::Kind::kFocusIn:
        event.type = RIr::MovieHostEvent::kSetFocus;
        break;
    case InputEvent::Kind::kFocusOut:
        event.type = RIr::MovieHostEvent::kKillFocus;
        break;
    case InputEvent::Kind::kComposition:
        event.type = RIr::MovieHostEvent::kIME;
        event.text = e.text.c_str();
        event.code = e.charCode;
        break;
    case InputEvent::Kind::kTextControl:
        SendTextControl(movie, e, held);
        return;
    }
    event.x = e.x;
    event.y = e.y;
    event.button = e.button;
    // A played movie takes its input as it comes; a long run of it between two frames here
    // must not overflow the queue, which drops its oldest records.
    if (movie->GetInputQueue().GetCount() + 1 >= RIr::InputEventQueue::kCapacity) {
        movie->ProcessInput();
        if (RIr::MovieRoot* root = movie->GetScriptRoot())
            root->FlushActions();
    }
    movie->HandleEvent(event);
}

} // namespace

bool PlayMovie(const PlayRequest& request, PlayResult* result) {
    Ptr<CaptureLog> movieLog = AdoptRef(new CaptureLog());
    Ptr<CaptureLog> machineLog = AdoptRef(new CaptureLog(movieLog.Get()));
    // The machine's own lines (refused code, missing classes, unavailable operations) name no
    // movie: they arrive through the global log.
    SetGlobalLog(machineLog.Get());
    // Made before the movie and let go after it: the movie's render data lives in the HAL.
    std::unique_ptr<FrameDrawer> drawer;
    // Bitmap data without a picture to take draws into memory textures (made before the movie
    // and let go after it too).
    Render::MemoryTextureManager memoryTextures;
    // Outlives the movie, whose storage writes into it.
    TemporarySaveFolder saveFolder;
    // Outlives the movie too: its samples and channels belong to the renderer.
    HeadlessSound sound;
    {
        Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader->SetLog(movieLog.Get());
        loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        if (request.scriptVersion1Support)
            loader->SetState(RIr::kStateAS2Support, MakePtr<AS2::AS2Support>().Get());
        loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        loader->SetState(RIr::kStateImageCreator, MakePtr<RIr::ImageCreatorState>().Get());
        loader->SetState(RIr::kStateXMLSupport,
                         MakePtr<RIr::XML::Support>(MakePtr<RIr::XML::ParserExpat>().Get()).Get());
        // As the host sets them up: shapes get mesh providers, images decode, loads run as tasks.
        Render::ShapeMeshProviderFactory::Install();
        loader->SetState(RIr::kStateImageFileHandlerRegistry,
                         MakePtr<RIr::ImageFileHandlerRegistryState>(true).Get());
        Ptr<RIr::TaskManagerState> tasks = MakePtr<RIr::TaskManagerState>(kTaskStackSize);
        loader->SetState(RIr::kStateTaskManager, tasks.Get());
        // Sound tags are read and sounds play (unheard) as the host plays them.
        loader->SetState(RIr::kStateAudio,
                         MakePtr<RIr::AudioState>(sound.GetRenderer(), MakePtr<RIr::SoundTagReader>().Get()).Get());
        // Videos play as in the host, but read and decoded on this thread and timed by the audio
        // mixed so far, so each frame shows the picture due at its time whatever the machine's
        // speed; their sound goes to the same mix.
        Ptr<Media::VideoCharacterFactory> videoFactory = AdoptRef(Media::createVideoCharacterFactory());
        Ptr<Media::VideoState> video =
            AdoptRef(new Media::VideoState(Thread::NormalPriority, true, videoFactory.Get()));
        video->setSoundRenderer(sound.GetRenderer());
        video->setSynchronous(true);
        video->setTextureManager(&memoryTextures);
        video->setPlayerClock(&HeadlessSound::MixedFrames, &HeadlessSound::MixRate, &sound);
        loader->SetState(RIr::kStateVideo, video.Get());
        if (request.keepMix) {
            sound.KeepMix(&result->mix);
            result->mixRate = Platform::AudioMixer::kOutputRate;
        }
        // Shared objects are kept as files, as the host keeps them.
        if (!saveFolder.GetPath().empty())
            loader->SetState(AS3::SharedObjectStorage::kStateType,
                             MakePtr<AS3::FileSharedObjectStorage>(saveFolder.GetPath()).Get());
        else
            result->log.push_back("runner: no temporary save folder; shared objects are not kept");
        Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(request.moviePath.c_str(), RIr::kLoadWaitCompletion);
        Ptr<RIr::MovieImpl> movie;
        if (!def) {
            result->error = "the movie could not be loaded";
        } else {
            def->WaitForLoadFinish(false);
            movie = AdoptRef(def->CreateInstance(false));
            if (!movie)
                result->error = "no movie instance";
        }
        if (movie) {
            result->loaded = true;
            const uint32_t width = request.viewWidth ? request.viewWidth : def->GetWidth();
            const uint32_t height = request.viewHeight ? request.viewHeight : def->GetHeight();
            movie->SetViewport(
                RIr::Viewport(int32_t(width), int32_t(height), 0, 0, int32_t(width), int32_t(height)));
            movie->SetRootRenderMode(request.lowQuality ? kEdgeAAOff : kEdgeAAOn);
            movie->SetBackgroundAlpha(1.0f);
            movie->SetMouseCursorCount(1);
            movie->SetControllerCount(1);
            RIr::MovieHostEvent focus;
            focus.type = RIr::MovieHostEvent::kSetFocus;
            movie->HandleEvent(focus);
            RunnerHostServices services;
            AS3::VM* vm = nullptr;
            if (movie->GetAVMVersion() == 2 && movie->GetScriptRoot()) {
                vm = static_cast<AS3::MovieRoot*>(movie->GetScriptRoot())->GetVM();
                if (vm) {
                    vm->SetHostServices(&services);
                    // The movie's own folder holds the files it loads.
                    const size_t slash = request.moviePath.find_last_of('/');
                    vm->SetScriptFileRoots(
                        String(slash == std::string::npos ? "." : request.moviePath.substr(0, slash).c_str()),
                        String());
                }
            }
            if ((!request.captureFrames.empty() || request.fsCommandCaptures > 0) && width > 0 &&
                height > 0) {
                drawer = std::make_unique<FrameDrawer>(width, height);
                std::string why;
                if (!drawer->Start(&why)) {
                    result->log.push_back("renderer: " + why);
                    drawer.reset();
                }
            }
            // Stream pictures go where they are drawn.
            if (Render::HAL* hal = drawer ? drawer->GetHAL() : nullptr)
                if (hal->GetTextureManager())
                    video->setTextureManager(hal->GetTextureManager());
            // Bitmap data images: the device's textures when pictures are taken (the drawer's
            // thread is the render thread), else memory ones.
            if (Render::DrawableImageContext* drawables = movie->GetDrawableImageContext()) {
                Render::RenderInterfaces interfaces;
                Render::HAL* hal = drawer ? drawer->GetHAL() : nullptr;
                if (hal && hal->GetTextureManager()) {
                    interfaces.hal = hal;
                    interfaces.textureManager = hal->GetTextureManager();
                    interfaces.renderThreadId = GetCurrentThreadId();
                } else {
                    interfaces.textureManager = &memoryTextures;
                }
                drawables->SetInterfaceOverrides(interfaces);
            }
            const float frameTime = movie->GetFrameTime();
            // The frames follow each other without the time between them, in which a load of a
            // file beside the movie would have ended: each frame waits for the running loads
            // (bounded), so they are delivered where a played movie would see them.
            auto awaitLoads = [&tasks] {
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (tasks->GetRunningTaskCount() > 0 && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            // Within a frame's time a played movie's local loads arrive: the loads running after
            // an advance end and are delivered before the frame is drawn (a few rounds, for the
            // loads their events start), as the time between frames would have let them.
            auto settleLoads = [&] {
                for (int round = 0; round < 16 && movie->GetLoadQueue().GetHolderCount() > 0; ++round) {
                    awaitLoads();
                    const bool idle = tasks->GetRunningTaskCount() == 0;
                    movie->ProcessLoadQueue();
                    if (RIr::MovieRoot* root = movie->GetScriptRoot())
                        root->FlushActions();
                    if (!idle)
                        break; // a load that does not end is not waited for again
                }
            };
            size_t nextInput = 0;
            HeldKeys held;
            for (uint32_t frame = 1; frame <= request.frames; ++frame) {
                if (frame > 1) {
                    // The input of the frame boundary just passed, up to the next Wait.
                    while (nextInput < request.input.size() &&
                           request.input[nextInput].kind != InputEvent::Kind::kWait)
                        SendInput(movie.Get(), request.input[nextInput++], &held);
                    if (nextInput < request.input.size())
                        ++nextInput;
                    if (request.realTime)
                        std::this_thread::sleep_for(std::chrono::duration<float>(frameTime));
                }
                const uint32_t requestsBefore = services.captureRequests;
                if (frame > 1)
                    awaitLoads();
                movie->Advance(frame == 1 ? 0.0f : frameTime, 0, true);
                // The pictures the streams asked for, as a render pass would upload them.
                if (movie->GetMediaObjectCount() > 0)
                    if (Render::TextureManager* textures = video->getTextureManager())
                        textures->ServiceQueues();
                if (request.afterAdvance)
                    request.afterAdvance(movie.Get(), frame);
                sound.AfterFrame(frameTime);
                result->framesPlayed = frame;
                settleLoads();
                if (!drawer)
                    continue;
                bool wanted = false;
                for (uint32_t f : request.captureFrames)
                    wanted |= f == frame;
                const bool commanded = services.captureRequests > requestsBefore &&
                                       result->commandImages.size() < request.fsCommandCaptures;
                if (!wanted && !commanded) {
                    drawer->Consume(movie.Get());
                    continue;
                }
                RgbaImage image;
                if (!drawer->Draw(movie.Get(), &image)) {
                    result->log.push_back("renderer: frame " + std::to_string(frame) + " could not be drawn");
                    continue;
                }
                if (commanded)
                    result->commandImages.push_back(image);
                if (wanted)
                    result->frameImages[frame] = std::move(image);
            }
            // Input after the last frame boundary still reaches the movie within the run: the
            // movie queues input until its next advance, so it is acted on here, one event at a
            // time with the script it starts, as the events of a played movie arrive (a press's
            // listener has started a drag before the next move is picked).
            while (nextInput < request.input.size() &&
                   request.input[nextInput].kind != InputEvent::Kind::kWait) {
                SendInput(movie.Get(), request.input[nextInput++], &held);
                if (request.frames == 0)
                    continue;
                movie->ProcessInput();
                if (RIr::MovieRoot* root = movie->GetScriptRoot())
                    root->FlushActions();
            }
            // Loads started by the last frame end within the run too, as do the loads their
            // events start (a few rounds at most).
            if (request.frames > 0)
                settleLoads();
            movieLog->Close();
            if (vm)
                vm->SetHostServices(nullptr);
        }
        movieLog->Close();
        movie = nullptr;
        def = nullptr;
        tasks->RequestShutdown();
        loader = nullptr;
        sound.KeepMix(nullptr);
        // Picture refills still queued hold images made in the video state's heap: they run (and
        // let their images go) before the state and its heap go.
        if (Render::TextureManager* textures = video->getTextureManager())
            textures->ServiceQueues();
    }
    drawer.reset();
    SetGlobalLog(nullptr);
    result->trace = movieLog->TakeTrace();
    std::vector<std::string> lines = movieLog->TakeLines();
    result->log.insert(result->log.end(), lines.begin(), lines.end());
    return result->loaded;
}

} // namespace Rediduduv::Conformance
