// Facts about the machine and the user from Linux sources: kernel and distribution, memory,
// processor, and the user's locale as a language tag ("en-US"). Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Rediduduv::Platform {

struct SystemInfo {
    std::string kernelName;       // "Linux 6.1.0-13-amd64"
    std::string distributionName; // "Debian GNU/Linux 12 (bookworm)", "" when unknown
    std::string machine;          // "x86_64"
    std::string processorName;    // the first processor's model name, "" when unknown
    uint32_t processorThreads = 0;
    uint64_t totalMemoryBytes = 0;
    uint64_t availableMemoryBytes = 0;
    std::string localeName; // language tag, "" for the C locale or none

    // Reads everything afresh.
    static SystemInfo Read();
    // "Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))", or the kernel name alone.
    std::string GetOSVersionName() const;

    // The user's locale from LC_ALL, else LC_MESSAGES, else LANG.
    static std::string ReadLocaleName();
    // "en_US.UTF-8@euro" gives "en-US"; "C", "POSIX", empty or malformed text gives "".
    static std::string LanguageTagFromLocale(const char* posixLocale);
};

} // namespace Rediduduv::Platform
