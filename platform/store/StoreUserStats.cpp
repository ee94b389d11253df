// StoreUserStats: the statistics file, its achievements and statistics, and their callbacks.
#include "platform/store/StoreUserStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>

// The library's include folder joins the platform's include path with the engine's.
#if __has_include(<json/json.h>)
#include <json/json.h>
#else
#include <jsoncpp/json/json.h>
#endif

#include "platform/store/StoreRuntime.h"

namespace Rediduduv::Platform {

namespace {

constexpr size_t kStoreUserStatsMaxFileSize = 16 * 1024 * 1024;

bool StoreUserStatsValidName(const char* name) {
    if (!name || !*name)
        return false;
    return strnlen(name, StoreUserStats::kMaxNameLength + 1) <= StoreUserStats::kMaxNameLength;
}

const Json::Value* StoreUserStatsFind(const Json::Value& object, const char* key) {
    return object.isObject() ? object.find(key, key + strlen(key)) : nullptr;
}

// The file as it must look: an object whose "achievements" and "stats" are objects and whose
// achievement entries are objects. Anything else is treated as a damaged file.
bool StoreUserStatsWellFormed(const Json::Value& root) {
    if (!root.isObject())
        return false;
    const Json::Value* achievements = StoreUserStatsFind(root, "achievements");
    const Json::Value* stats = StoreUserStatsFind(root, "stats");
    if ((achievements && !achievements->isObject()) || (stats && !stats->isObject()))
        return false;
    if (achievements) {
        for (const Json::Value& entry : *achievements) {
            if (!entry.isObject())
                return false;
        }
    }
    return true;
}

bool StoreUserStatsAchieved(const Json::Value* entry) {
    const Json::Value* achieved = entry ? StoreUserStatsFind(*entry, "achieved") : nullptr;
    if (!achieved)
        return false;
    if (achieved->isBool())
        return achieved->asBool();
    return achieved->isIntegral() && achieved->asLargestInt() != 0;
}

} // namespace

StoreUserStats::StoreUserStats() : StoreInterface(kVersion) {}

StoreUserStats::~StoreUserStats() = default;

void StoreUserStats::Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    root_.reset();
    unlockedSinceStore_.clear();
}

bool StoreUserStats::RequestCurrentStats() {
    StoreRuntime& runtime = StoreRuntime::Get();
    if (!runtime.IsRunning() || !runtime.Settings().loggedOn)
        return false;
    uint32_t appId = runtime.AppId();
    std::string path = runtime.DataFolder() + "/" + kFileName;
    std::lock_guard<std::mutex> hold(mutex_);
    // Already received: what is in memory (perhaps not yet stored) is the current state.
    if (root_) {
        runtime.Queue(UserStatsReceived{appId, kStoreResultOK});
        return true;
    }
    auto root = std::make_unique<Json::Value>(Json::objectValue);
    std::string text;
    switch (StoreRuntime::ReadWholeFile(path, kStoreUserStatsMaxFileSize, &text)) {
    case StoreRuntime::ReadOutcome::Missing:
        break; // a first run: nothing achieved yet
    case StoreRuntime::ReadOutcome::Failed:
        runtime.Queue(UserStatsReceived{appId, kStoreResultFail});
        return true;
    case StoreRuntime::ReadOutcome::Read: {
        bool parsed = false;
        std::string errors;
        try {
            Json::CharReaderBuilder builder;
            builder["collectComments"] = false;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            parsed = reader->parse(text.data(), text.data() + text.size(), root.get(), &errors) &&
                     StoreUserStatsWellFormed(*root);
        } catch (const std::exception& error) {
            errors = error.what();
        }
        if (!parsed) {
            // Left alone: storing over it would lose what the user had.
            StoreRuntime::Log("Store: %s is damaged, statistics not loaded: %s", path.c_str(),
                              errors.c_str());
            runtime.Queue(UserStatsReceived{appId, kStoreResultFail});
            return true;
        }
        break;
    }
    }
    root_ = std::move(root);
    unlockedSinceStore_.clear();
    runtime.Queue(UserStatsReceived{appId, kStoreResultOK});
    return true;
}

bool StoreUserStats::Loaded(const char* name) const {
    return root_ && StoreUserStatsValidName(name) && StoreRuntime::Get().IsRunning();
}

Json::Value* StoreUserStats::AchievementEntry(const char* name, bool create) {
    Json::Value& root = *root_;
    if (!create) {
        const Json::Value* achievements = StoreUserStatsFind(root, "achievements");
        const Json::Value* entry = achievements ? StoreUserStatsFind(*achievements, name) : nullptr;
        return const_cast<Json::Value*>(entry);
    }
    Json::Value& entry = root["achievements"][name];
    if (!entry.isObject())
        entry = Json::Value(Json::objectValue);
    return &entry;
}

Json::Value* StoreUserStats::StatsMember(const char* name, bool create) {
    Json::Value& root = *root_;
    if (!create) {
        const Json::Value* stats = StoreUserStatsFind(root, "stats");
        return const_cast<Json::Value*>(stats ? StoreUserStatsFind(*stats, name) : nullptr);
    }
    return &root["stats"][name];
}

bool StoreUserStats::GetAchievement(const char* name, bool* achieved) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!achieved || !Loaded(name))
        return false;
    *achieved = StoreUserStatsAchieved(AchievementEntry(name, false));
    return true;
}

std::string StoreUserStats::GetAchievementDisplayAttribute(const char* name, const char* key) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!key || !Loaded(name))
        return std::string();
    const Json::Value* entry = AchievementEntry(name, false);
    const Json::Value* value = entry ? StoreUserStatsFind(*entry, key) : nullptr;
    if (strcmp(key, "name") == 0)
        return value && value->isString() ? value->asString() : std::string(name);
    if (strcmp(key, "desc") == 0)
        return value && value->isString() ? value->asString() : std::string();
    if (strcmp(key, "hidden") == 0)
        return value && value->isBool() && value->asBool() ? "1" : "0";
    return std::string();
}

bool StoreUserStats::SetAchievement(const char* name) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!Loaded(name))
        return false;
    Json::Value* entry = AchievementEntry(name, true);
    if (StoreUserStatsAchieved(entry))
        return true;
    (*entry)["achieved"] = true;
    (*entry)["unlockTime"] = static_cast<Json::Int64>(time(nullptr));
    if (std::find(unlockedSinceStore_.begin(), unlockedSinceStore_.end(), name) == unlockedSinceStore_.end())
        unlockedSinceStore_.emplace_back(name);
    return true;
}

bool StoreUserStats::ClearAchievement(const char* name) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!Loaded(name))
        return false;
    if (Json::Value* entry = AchievementEntry(name, false)) {
        (*entry)["achieved"] = false;
        (*entry)["unlockTime"] = 0;
    }
    std::erase(unlockedSinceStore_, std::string(name));
    return true;
}

bool StoreUserStats::GetStat(const char* name, int32_t* value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!value || !Loaded(name))
        return false;
    const Json::Value* stat = StatsMember(name, false);
    // Only whole numbers written as such: a float statistic of 2.0 is not an integer one.
    if (!stat || (stat->type() != Json::intValue && stat->type() != Json::uintValue) || !stat->isInt())
        return false;
    *value = stat->asInt();
    return true;
}

bool StoreUserStats::GetStat(const char* name, float* value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!value || !Loaded(name))
        return false;
    const Json::Value* stat = StatsMember(name, false);
    if (!stat || stat->type() != Json::realValue)
        return false;
    *value = static_cast<float>(stat->asDouble());
    return true;
}

bool StoreUserStats::SetStat(const char* name, int32_t value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!Loaded(name))
        return false;
    *StatsMember(name, true) = value;
    return true;
}

bool StoreUserStats::SetStat(const char* name, float value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!Loaded(name) || !std::isfinite(value))
        return false;
    *StatsMember(name, true) = static_cast<double>(value);
    return true;
}

bool StoreUserStats::StoreStats() {
    StoreRuntime& runtime = StoreRuntime::Get();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!root_ || !runtime.IsRunning())
        return false;
    uint32_t appId = runtime.AppId();
    std::string text;
    try {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "  ";
        text = Json::writeString(builder, *root_);
        text += '\n';
    } catch (const std::exception& error) {
        StoreRuntime::Log("Store: statistics not written: %s", error.what());
        runtime.Queue(UserStatsStored{appId, kStoreResultFail});
        return true;
    }
    if (!StoreRuntime::WriteWholeFile(runtime.DataFolder(), kFileName, text.data(), text.size())) {
        runtime.Queue(UserStatsStored{appId, kStoreResultFail});
        return true;
    }
    runtime.Queue(UserStatsStored{appId, kStoreResultOK});
    for (std::string& name : unlockedSinceStore_)
        runtime.Queue(UserAchievementStored{appId, std::move(name)});
    unlockedSinceStore_.clear();
    return true;
}

} // namespace Rediduduv::Platform
