// StoreRuntime: start-up and shut-down, the data folder, callback registration and the pump.
#include "platform/store/StoreRuntime.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/sys/Folders.h"

namespace Rediduduv::Platform {

namespace {

std::atomic<StoreLogSink> storeRuntimeLogSink{nullptr};

// Versions this store knows but serves only as bare interfaces: asking for them succeeds, so
// a user that requests a whole set gets past them to the ones it uses.
const char* const kStoreRuntimeUnservedVersions[] = {
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMAPPS_INTERFACE_VERSION008",
    "SteamNetworking005",
    "STEAMSCREENSHOTS_INTERFACE_VERSION003",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController005",
    "STEAMUGC_INTERFACE_VERSION010",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_004",
    "STEAMINVENTORY_INTERFACE_V002",
    "STEAMVIDEO_INTERFACE_V002",
    "STEAMPARENTALSETTINGS_INTERFACE_VERSION001",
};

int32_t StoreRuntimeRecordId(const StoreRuntime::Record& record) {
    return std::visit([](const auto& r) { return std::decay_t<decltype(r)>::kCallbackId; }, record);
}

} // namespace

StoreRuntime::StoreRuntime() {
    for (const char* version : kStoreRuntimeUnservedVersions)
        placeholders_.push_back(std::make_unique<StoreInterface>(version));
}

StoreRuntime& StoreRuntime::Get() {
    static StoreRuntime* runtime = new StoreRuntime();
    return *runtime;
}

void StoreRuntime::Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    size_t length = strlen(line);
    if (length == 0 || line[length - 1] != '\n') {
        if (length + 1 < sizeof(line)) {
            line[length] = '\n';
            line[length + 1] = 0;
        } else {
            line[sizeof(line) - 2] = '\n';
        }
    }
    StoreLogSink sink = storeRuntimeLogSink.load(std::memory_order_acquire);
    if (sink)
        sink(line);
    else
        fputs(line, stderr);
}

bool StoreRuntime::WriteWholeFile(const std::string& folder, const std::string& name, const void* data,
                                  size_t size) {
    int error = Folders::CreatePath(folder.c_str());
    if (error != 0) {
        Log("Store: cannot create the folder %s (%s)", folder.c_str(), strerror(error));
        return false;
    }
    std::string path = folder + "/" + name;
    std::string temporary = path + ".part";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) {
        Log("Store: cannot write %s (%s)", temporary.c_str(), strerror(errno));
        return false;
    }
    bool written = size == 0 || fwrite(data, 1, size, file) == size;
    written = fflush(file) == 0 && written;
    written = fclose(file) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        Log("Store: cannot write %s (%s)", path.c_str(), strerror(errno));
        remove(temporary.c_str());
        return false;
    }
    return true;
}

StoreRuntime::ReadOutcome StoreRuntime::ReadWholeFile(const std::string& path, size_t limit,
                                                      std::string* contents) {
    contents->clear();
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        if (errno == ENOENT)
            return ReadOutcome::Missing;
        Log("Store: cannot read %s (%s)", path.c_str(), strerror(errno));
        return ReadOutcome::Failed;
    }
    char buffer[16384];
    bool ok = true;
    for (;;) {
        size_t count = fread(buffer, 1, sizeof(buffer), file);
        if (contents->size() + count > limit) {
            Log("Store: %s is larger than %zu bytes", path.c_str(), limit);
            ok = false;
            break;
        }
        contents->append(buffer, count);
        if (count < sizeof(buffer)) {
            if (ferror(file)) {
                Log("Store: cannot read %s", path.c_str());
                ok = false;
            }
            break;
        }
    }
    fclose(file);
    if (!ok)
        contents->clear();
    return ok ? ReadOutcome::Read : ReadOutcome::Failed;
}

void StoreRuntime::SetLogSink(StoreLogSink sink) {
    storeRuntimeLogSink.store(sink, std::memory_order_release);
}

void StoreRuntime::Configure(const StoreSettings& settings) {
    std::lock_guard<std::mutex> hold(mutex_);
    settings_ = settings;
}

StoreSettings StoreRuntime::Settings() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return settings_;
}

bool StoreRuntime::Start() {
    StoreSettings settings;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (running_)
            return true;
        settings = settings_;
    }
    if (settings.failStart) {
        Log("Store: start-up refused");
        return false;
    }
    std::string folder = settings.dataFolder;
    if (folder.empty()) {
        std::string base = Folders::LocalAppDataFolder();
        if (base.empty()) {
            Log("Store: no local application data folder; using the working directory");
            base.push_back('.');
        }
        folder = base + "/Rediduduv Store/" + std::to_string(settings.appId);
    } else {
        folder = Folders::NativePath(folder.c_str());
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // What was loaded belongs to the previous start (perhaps another folder or application).
    userStats.Reset();
    std::lock_guard<std::mutex> hold(mutex_);
    dataFolder_ = folder;
    queue_.clear();
    ++startCount_;
    running_ = true;
    return true;
}

void StoreRuntime::Stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!running_)
            return;
        running_ = false;
        dataFolder_.clear();
        queue_.clear();
    }
    userStats.Reset();
}

bool StoreRuntime::IsRunning() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_;
}

uint32_t StoreRuntime::StartSerial() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_ ? startCount_ : 0;
}

uint32_t StoreRuntime::AppId() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_ ? settings_.appId : 0;
}

std::string StoreRuntime::DataFolder() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return dataFolder_;
}

void StoreRuntime::Register(StoreCallbackBase* callback, int32_t callbackId) {
    if (!callback)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    for (Registration& entry : registrations_) {
        if (entry.callback == callback) {
            entry.callbackId = callbackId;
            return;
        }
    }
    registrations_.push_back({callback, callbackId});
}

void StoreRuntime::Unregister(StoreCallbackBase* callback) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(registrations_,
                  [callback](const Registration& entry) { return entry.callback == callback; });
}

bool StoreRuntime::IsRegistered(StoreCallbackBase* callback, int32_t callbackId) const {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Registration& entry : registrations_) {
        if (entry.callback == callback)
            return entry.callbackId == callbackId;
    }
    return false;
}

void StoreRuntime::Queue(Record record) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_)
        queue_.push_back(std::move(record));
}

void StoreRuntime::RunCallbacks() {
    std::vector<Record> records;
    std::vector<Registration> targets;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!running_ || queue_.empty())
            return;
        records.swap(queue_);
        targets = registrations_;
    }
    for (const Record& record : records) {
        int32_t id = StoreRuntimeRecordId(record);
        for (const Registration& target : targets) {
            // A callback object unregistered by an earlier callback of this pump may be gone.
            if (target.callbackId != id || !IsRegistered(target.callback, id))
                continue;
            std::visit([&target](const auto& r) { target.callback->Run(&r); }, record);
        }
    }
}

StoreInterface* StoreRuntime::FindInterface(const char* version) {
    if (!version)
        return nullptr;
    StoreInterface* served[] = {&client, &user, &friends, &utils, &userStats, &remoteStorage};
    for (StoreInterface* candidate : served) {
        if (strcmp(candidate->GetVersion(), version) == 0)
            return candidate;
    }
    for (const std::unique_ptr<StoreInterface>& candidate : placeholders_) {
        if (strcmp(candidate->GetVersion(), version) == 0)
            return candidate.get();
    }
    return nullptr;
}

} // namespace Rediduduv::Platform
