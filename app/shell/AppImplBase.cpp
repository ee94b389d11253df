// Platform options, frame time and the buffer-format option.
#include "app/shell/AppImplBase.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/game/GameLog.h"

namespace Rediduduv::Platform {

namespace {

// Registers the options common to the platform and turns their parsed values into configuration
// flags, buffer bit counts and the render thread mode; it also keeps the frame pacing values the
// message loop reads. Descriptions have to be added before parsing, and values are looked up
// afterwards by the long name in the second column. AppImpl calls these versions first and adds
// its own options on top.
const ArgDesc kAppImplBasePlatformArgs[] = {
    {"help", "Help", 0x12, "", "Print command line options."},
    {"print", "Print", 0x12, "", "Print argument values after command line parsing."},
    {"mt", "MultiThreaded", 0x12, "", "Force multi-threaded rendering."},
    {"st", "SingleThreaded", 0x12, "", "Force single-threaded rendering."},
    {"f", "FullScreen", 0x12, "", "Run in full-screen mode."},
    {"sy", "VSync", 0x12, "", "Enable vertical synchronization."},
    {"fmt", "BufferFormat", 0x81, "",
     "Requested backbuffer format, in the form: C<bits>D<bits>S<bits>, the default (if available) is "
     "C32D24S8. "
     "The requested buffer format is not available, the default for the Platform will be used."},
    {"sw", "SoftwareRender", 0x12, "",
     "Creates a software renderer instead of a hardware one (if available)."},
    {"wd", "WatchDog", 0x12, "",
     "Runs the watchdog thread, and crashes the application if it is not serviced."},
    {"deferred", "DeferredCtx", 0x12, "",
     "Enable the use of a deferred context, hardware supported if available, software otherwise."},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// Only one of the two shader tables is registered, the one whose option reverses the default given
// by CreatesShadersLazily.
const ArgDesc kAppImplBaseDynamicShaders[] = {
    {"dynshader", "DynamicShaders", 0x12, "",
     "Dynamically initialize shaders as they are used. By default, shaders are all initialized on startup."},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

const ArgDesc kAppImplBasePrecompileShaders[] = {
    {"preshader", "PrecompileShaders", 0x12, "",
     "Precompiles/initializes shaders on startup. By default, shaders are initialized only when they are "
     "referenced."},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// The largest is 999999999, below the 32-bit limit of 2147483647; ten digits could exceed it.
constexpr size_t kAppImplBaseMaxDigits = 9; // every such number fits a 32-bit int

} // namespace

void AppImplBase::InitArgDescriptions(Args& args) {
    args.AddDescriptions(kAppImplBasePlatformArgs);
    args.AddDescriptions(CreatesShadersLazily() ? kAppImplBasePrecompileShaders : kAppImplBaseDynamicShaders);
}

// NaN is tested first because every comparison with it is false, so it would slip past both limits
// into the integer conversion. Negative times become 0, which the loop takes as unpaced.
void AppImplBase::SetFrameTime(float seconds) {
    if (std::isnan(seconds))
        seconds = kDefaultFrameTime;
    else if (seconds < 0.0f)
        seconds = 0.0f;
    else if (seconds > kMaxFrameTime)
        seconds = kMaxFrameTime;
    frameTime_ = seconds;
    // Cuts to whole milliseconds before going to microseconds: 1/60 s is 16.67 ms and gives 16000.
    // A time below one millisecond gives an interval of 0, yet still counts as paced because
    // frameTime_ is not zero.
    frameInterval_ = uint64_t(seconds * 1000.0f) * 1000;
}

// Single-threaded wins when both options are given. The watchdog is added to whichever mode was
// chosen, so it works with all three. Reads the object's own option set, which has to be parsed by
// then.
uint32_t AppImplBase::GetRenderThreadMode() {
    uint32_t mode = kThreadAuto;
    if (args_.GetBool("SingleThreaded"))
        mode = kThreadSingle;
    else if (args_.GetBool("MultiThreaded"))
        mode = kThreadMulti;
    if (args_.GetBool("WatchDog"))
        mode += kThreadWatchdog;
    return mode;
}

// Help and Print only write their text; the true result lets start-up go on.
bool AppImplBase::OnArgs(Args& args, int) {
    if (args.GetBool("Help"))
        args.PrintHelp();
    if (args.GetBool("Print"))
        args.PrintValues();
    return true;
}

bool AppImplBase::ApplyViewConfigArgs(ViewConfig& config, Args& args) {
    if (args.GetBool("FullScreen"))
        config.flags |= ViewConfig::kFullScreen;
    if (args.GetBool("VSync"))
        config.flags |= ViewConfig::kVSync;
    if (args.GetBool("SoftwareRender"))
        config.flags |= ViewConfig::kSoftwareRender;
    if (args.GetBool("DeferredCtx"))
        config.flags |= ViewConfig::kDeferredContext;
    // The default comes first and the registered option then reverses it. When shaders are created
    // lazily the flag is not added unless PrecompileShaders is given; otherwise it is set and
    // DynamicShaders clears it. The registration checks are needed because only one of the two
    // options was described.
    if (!CreatesShadersLazily())
        config.flags |= ViewConfig::kPrecompileShaders;
    if (args.IsRegistered("DynamicShaders") && args.GetBool("DynamicShaders"))
        config.flags &= ~uint32_t(ViewConfig::kPrecompileShaders);
    if (args.IsRegistered("PrecompileShaders") && args.GetBool("PrecompileShaders"))
        config.flags |= ViewConfig::kPrecompileShaders;
    String format = args.GetString("BufferFormat");
    // A refused format leaves the bit counts alone, but the flags set above remain in the
    // configuration.
    if (!format.IsEmpty() && !ApplyBufferFormat(format.ToCStr(), config)) {
        GameLog::error("[App] BufferFormat \"%s\" refused: a number has more than %d digits.\n",
                       format.ToCStr(), int(kAppImplBaseMaxDigits));
        return false;
    }
    return true;
}

// Reads letter and number pairs: "C32D24S8" gives 32 colour, 24 depth and 8 stencil bits. Lower
// case works too, fields not named keep their values, and numbers after other letters or before
// the first letter are dropped.
bool AppImplBase::ApplyBufferFormat(const char* text, ViewConfig& config) {
    if (!text)
        return true;
    // Check every digit run first, so a refused text sets nothing.
    size_t run = 0;
    // This limit also protects the buffer below, which holds nine digits and the terminator.
    for (const char* p = text; *p; ++p) {
        run = (*p >= '0' && *p <= '9') ? run + 1 : 0;
        if (run > kAppImplBaseMaxDigits)
            return false;
    }
    char letter = 0;
    char digits[kAppImplBaseMaxDigits + 1];
    size_t count = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        bool digit = c >= '0' && c <= '9';
        if (digit)
            digits[count++] = c;
        // A number is stored when the next letter arrives or the text ends: in "C32D24" the D
        // stores 32 and the final 4 stores 24. A letter followed directly by another stores 0, so
        // "CD24" sets the colour bits to 0, while a letter at the very end stores nothing for
        // itself.
        if (!digit || p[1] == '\0') {
            digits[count] = '\0';
            int value = count ? atoi(digits) : 0;
            if (letter == 'C')
                config.colorBits = value;
            else if (letter == 'D')
                config.depthBits = value;
            else if (letter == 'S')
                config.stencilBits = value;
            count = 0;
            letter = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
    }
    return true;
}

} // namespace Rediduduv::Platform
