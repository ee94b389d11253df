// SystemSpecific over the platform's system facts and folder operations.
#include "app/shell/SystemSpecific.h"

#include <curl/curl.h>

#include <mutex>

#include "app/game/GameLog.h"
#include "app/shell/WideText.h"
#include "platform/sys/DirectorySearch.h"
#include "platform/sys/Folders.h"
#include "platform/sys/SystemInfo.h"

namespace Rediduduv {

namespace {

// Gathers facts about the host into a JSON object for game script and wraps the folder operations
// the engine asks for. The object is built on the first request, under the mutex below, and kept,
// so later requests copy the stored result and the machine lines are logged once. The other
// getters take no lock and read the platform again on each call, which lets the build call them
// while the mutex is held. Paths come in as UTF-16 and are converted to UTF-8 before they reach
// the platform layer.
std::mutex systemSpecificLock;
Json::Value* systemSpecificInfo = nullptr; // guarded by systemSpecificLock; kept to the end

// Runs with systemSpecificLock held by getSystemInfo. The mutex is not recursive, so nothing
// called from here may call getSystemInfo, or the thread would block on itself.
Json::Value SystemSpecificBuild() {
    Platform::SystemInfo facts = Platform::SystemInfo::Read();
    Json::Value info(Json::objectValue);
    Json::Value& system = info["System"];
    // The machine lines say what runs; game content keeps seeing the fixed values.
    system["name"] = SystemSpecific::getPlatformName();
    GameLog::print("[Platform] System Name => %s (game content sees \"%s\")\n",
                   SystemSpecific::getRunningSystemName().c_str(), system["name"].asCString());
    system["fidelity"] = SystemSpecific::getFidelity();
    GameLog::print("[Platform] System Fidelity => %s\n", system["fidelity"].asCString());
    system["OSMachine"] = SystemSpecific::getOSMachine();
    GameLog::print("[Platform] System OSMachine => %s (game content sees \"%s\")\n",
                   SystemSpecific::getRunningMachine().c_str(), system["OSMachine"].asCString());
    system["OSVersion"] = facts.GetOSVersionName();
    GameLog::print("[Platform] System OSVersion => %s\n", system["OSVersion"].asCString());
    system["CPUCores"] = Json::UInt(facts.processorThreads);
    GameLog::print("[Platform] System CPUCores => %d\n", int(facts.processorThreads));
    if (!facts.processorName.empty())
        GameLog::print("[Platform] System CPU => %s\n", facts.processorName.c_str());
    // Shifting right by 20 divides by 1048576, dropping the remainder: 8589934592 bytes become
    // 8192. The smaller number also suits the 32-bit JSON integer, which a byte count could
    // overflow.
    Json::UInt totalMiB = Json::UInt(facts.totalMemoryBytes >> 20);
    Json::UInt availableMiB = Json::UInt(facts.availableMemoryBytes >> 20);
    system["Memory"]["total"] = totalMiB;
    GameLog::print("[Platform] System Total Memory => %d\n", int(totalMiB));
    system["Memory"]["available"] = availableMiB;
    GameLog::print("[Platform] System Available Memory => %d\n", int(availableMiB));

    Json::Value& locale = info["Locale"];
    const std::string& name = facts.localeName;
    locale["name"] = name;
    GameLog::print("[Platform] Locale Name => %s\n", name.c_str());
    locale["display"] = name;
    // Splits the name at the first dash and drops an encoding suffix from the country. For
    // "en-US.UTF-8" dash is 2 and dot is 5, so the language is "en" and the country is the 5 - 2 -
    // 1 = 2 characters "US". Without a dot the country runs to the end; without a dash neither
    // member is set.
    size_t dash = name.find('-');
    if (dash != std::string::npos) {
        std::string language = name.substr(0, dash);
        size_t dot = name.find('.', dash + 1);
        std::string country =
            name.substr(dash + 1, dot == std::string::npos ? std::string::npos : dot - dash - 1);
        locale["language"] = language;
        GameLog::print("[Platform] Locale Language => %s\n", language.c_str());
        locale["country"] = country;
        GameLog::print("[Platform] Locale Coiuntry => %s\n", country.c_str());
    }
    // An explicit empty array, so a reader finds a list with no entries rather than a null.
    info["Displays"] = Json::Value(Json::arrayValue);
    info["Renderer"]["name"] = "Direct/X";
    return info;
}

} // namespace

Json::Value SystemSpecific::getSystemInfo() {
    // Held through the build and the copy, so two first callers cannot both build, and the
    // returned value is complete before another thread gets in.
    std::lock_guard<std::mutex> hold(systemSpecificLock);
    if (!systemSpecificInfo)
        systemSpecificInfo = new Json::Value(SystemSpecificBuild());
    return *systemSpecificInfo;
}

std::string SystemSpecific::getRunningSystemName() {
    std::string kernel = Platform::SystemInfo::Read().kernelName;
    // Keeps the text before the first space. With no space, find gives npos and substr keeps the
    // whole string; an empty kernel name falls through to "unknown".
    std::string name = kernel.substr(0, kernel.find(' '));
    return name.empty() ? std::string("unknown") : name;
}

std::string SystemSpecific::getRunningMachine() {
    std::string machine = Platform::SystemInfo::Read().machine;
    return machine.empty() ? std::string("unknown") : machine;
}

std::string SystemSpecific::getOSVersionName() {
    return Platform::SystemInfo::Read().GetOSVersionName();
}

std::string SystemSpecific::getLocaleName() {
    return Platform::SystemInfo::ReadLocaleName();
}

std::string SystemSpecific::getUserAgent() {
    const char* version = curl_version();
    return std::string("ZezizivEviri/1.00 ") + (version ? version : "") + " (" + getPlatformName() + ")";
}

std::u16string SystemSpecific::getLocalAppDataFolder() {
    return WideText::FromUtf8(Platform::Folders::LocalAppDataFolder());
}

int32_t SystemSpecific::mkdirPath(std::u16string path) {
    std::string native = WideText::ToUtf8(path);
    int result = Platform::Folders::CreatePath(native.c_str());
    // A failure is logged here and also returned, so the caller can still act on the number.
    if (result != 0)
        GameLog::error("SystemSpecific::mkdirPath - SHCreateDirectoryEx failed (%d)\n", result);
    return result;
}

bool SystemSpecific::rmdirPath(std::u16string path) {
    // Converted once: the listing, the file deletions and the final removal build on this same
    // path.
    std::string folder = Platform::Folders::NativePath(WideText::ToUtf8(path).c_str());
    Platform::DirectorySearch search;
    if (!search.Open(folder.c_str(), "*")) {
        // Most often the folder is not there yet: nothing to clear.
        GameLog::print("SystemSpecific::rmdirPath - FindFirstFile failed for findPath %s.\n",
                       (folder + "/*").c_str());
        return false;
    }
    while (const char* name = search.Next()) {
        std::string entry = name;
        // These entries stand for the folder itself and its parent, so they must not reach
        // DeleteFile.
        if (entry == "." || entry == "..")
            continue;
        std::string fullPath = folder + "/" + entry;
        int error = Platform::Folders::DeleteFile(fullPath.c_str());
        // One failed deletion does not stop the loop; the remaining files are still tried. What is
        // left shows up when the folder itself is removed below.
        if (error != 0)
            GameLog::error("SystemSpecific::rmdirPath - DeleteFile failed (%d) for fullPath %s.\n", error,
                           fullPath.c_str());
    }
    search.Close();
    // This result decides the answer: an entry that could not be deleted above keeps the folder
    // from being empty, so the removal fails and the caller gets false.
    int error = Platform::Folders::RemoveEmptyFolder(folder.c_str());
    if (error != 0) {
        GameLog::error("SystemSpecific::rmdirPath - RemoveDirectory failed (%d) for mBasePath %s.\n", error,
                       folder.c_str());
        return false;
    }
    return true;
}

} // namespace Rediduduv
