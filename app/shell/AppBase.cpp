// AppBase: the application main and the defaults of its operations.
#include "app/shell/AppBase.h"

#include "app/game/GameLog.h"
#include "app/shell/AppImpl.h"
#include "app/shell/QuitWatch.h"
#include "kernel/thread/QuitPoll.h"
#include "platform/sys/Folders.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowLossWatch.h"

namespace Rediduduv::Platform {

String GetContentDirectory() {
    std::string directory = Folders::CurrentDirectory();
    return String(directory.c_str(), directory.size());
}

AppBase::AppBase() : impl_(new AppImpl(this)), implBase_(impl_) {}

AppBase::~AppBase() {
    delete impl_;
}

bool AppBase::OnInit(ViewConfig& config) {
    return impl_ && impl_->SetupWindow(kDefaultTitle, config);
}

void AppBase::OnShutdown() {
    if (impl_)
        impl_->OnShutdownHook();
}

void AppBase::InitArgDescriptions(Args& args) {
    impl_->InitArgDescriptions(args);
}

bool AppBase::OnArgs(Args& args, int parseResult) {
    return impl_->OnArgs(args, parseResult);
}

Args& AppBase::GetArgs() {
    return impl_->GetArgs();
}

uint32_t AppBase::GetRenderThreadMode() {
    return impl_->GetRenderThreadMode();
}

bool AppBase::ApplyViewConfigArgs(ViewConfig& config, Args& args) {
    bool ok = impl_->ApplyViewConfigArgs(config, args);
    config.args = &args;
    return ok;
}

void AppBase::Shutdown() {
    shuttingDown_ = true;
    if (impl_)
        impl_->PostQuit();
}

void AppBase::OnQuitRequested() {
    if (impl_)
        impl_->PostQuit();
}

namespace {

// Runs on the game thread inside long work: a close request of the window is handed to the quit
// watch, which ends the process when the work does not come back. The request itself stays in
// the window's queue for the message loop.
void AppBaseLookForClose(void* watch) {
    if (WindowCloseRequestWaiting())
        static_cast<QuitWatch*>(watch)->Request(WindowLossWatch::IsLost() ? "the loss of the window"
                                                                          : "the window's close button");
}

// The poll's hook goes with the watch it points to, whichever way AppMain returns.
struct AppBaseClosePoll {
    explicit AppBaseClosePoll(QuitWatch& watch) { QuitPoll::Install(&AppBaseLookForClose, &watch); }
    ~AppBaseClosePoll() { QuitPoll::Uninstall(); }
};

} // namespace

int AppBase::AppMain(int argc, const char* const* argv) {
    if (!impl_)
        return kResultInitFailed;
    // From here on a quit request from the system ends the process, even while start-up or a
    // frame never returns.
    QuitWatch quitWatch([this] { OnQuitRequested(); });
    quitWatch.Start();
    AppBaseClosePoll closePoll(quitWatch);
    Args& args = GetArgs();
    InitArgDescriptions(args);
    int parseResult = args.Parse(argc, argv);
    if (!OnArgs(args, parseResult)) {
        GameLog::error("[App] Error Parsing Command Line Args\n");
        return kResultArgsFailed;
    }
    ViewConfig config = ViewConfig::Default();
    if (!ApplyViewConfigArgs(config, GetArgs())) {
        GameLog::error("[App] Error Parsing Command Line Args\n");
        return kResultArgsFailed;
    }
    if (!OnInit(config)) {
        // Start-up has said why on the terminal already; this line is for the log alone.
        GameLog::print("[App] Error Initializing View Config\n");
        return kResultInitFailed;
    }
    impl_->RunMessageLoop();
    quitWatch.GameStopped();
    OnShutdown();
    return kResultOk;
}

} // namespace Rediduduv::Platform
