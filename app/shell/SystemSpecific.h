// Operating-system facts the game engine reports or needs: the system information object
// game script reads, the HTTP user agent, the local application data folder and folder
// creation and removal. Any thread; the system information is built once, under a lock.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace Rediduduv {

class SystemSpecific {
public:
    // Built and logged on the first call; later calls return a copy of the first result.
    static Json::Value getSystemInfo();

    // The platform texts game content sees keep their fixed values.
    static std::string getPlatformName() { return "Win"; }
    static std::string getPlatformId() { return "Win"; }
    static std::string getFidelity() { return "HIGH"; }
    static std::string getPlatformFidelity() { return "HIGH"; }
    static std::string getOSMachine() { return "64 bits"; }

    // What really runs, for the log lines that describe the machine: "Linux", "x86_64".
    static std::string getRunningSystemName();
    static std::string getRunningMachine();
    // Kernel and distribution, e.g. "Linux 6.1.0-13-amd64 (Debian GNU/Linux 12 (bookworm))".
    static std::string getOSVersionName();
    // Language tag such as "en-US"; "" when the system gives none.
    static std::string getLocaleName();
    // "ZezizivEviri/1.00 " + the HTTP library's version text + " (Win)".
    static std::string getUserAgent();
    // Created when missing; empty when no home folder is known.
    static std::u16string getLocalAppDataFolder();

    // Creates the folder and its parents: 0 on success (also when it exists), else the
    // system's error number, logged.
    static int32_t mkdirPath(std::u16string path);
    // Deletes the plain files directly inside the folder, then the folder; true when the folder
    // is gone. Sub-folders are left alone, so a folder holding one stays.
    static bool rmdirPath(std::u16string path);
};

} // namespace Rediduduv
