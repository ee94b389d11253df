// SystemInfo from uname, /etc/os-release, /proc/meminfo, /proc/cpuinfo and the locale
// variables.
#include "platform/sys/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Rediduduv::Platform {

namespace {

// Gathers facts about the machine and user from system files, system calls and environment
// variables. Read fills one SystemInfo field by field; the text fields and memory figures go
// through helpers that open a file, pick a line by its key and trim the value. A source that can't
// be read leaves its field at the default or hands over to a fallback, so Read as a whole does not
// fail. Nothing is kept between calls. The locale takes its own path: ReadLocaleName picks the
// variable and LanguageTagFromLocale cuts and checks its text.
std::string SystemInfoTrim(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}

// Value of PRETTY_NAME (or NAME) in an os-release file, without its quotes.
std::string SystemInfoDistribution() {
    const char* files[] = {"/etc/os-release", "/usr/lib/os-release"};
    // The first file that opens decides, even if it holds neither key; the second is tried only
    // when the first can't be opened.
    for (const char* file : files) {
        FILE* f = fopen(file, "r");
        if (!f)
            continue;
        std::string pretty, name;
        char line[512];
        while (fgets(line, sizeof(line), f)) {
            std::string* target = nullptr;
            const char* value = nullptr;
            // Both tests compare from the start of the line, so "PRETTY_NAME=" can't pass as
            // "NAME=".
            if (strncmp(line, "PRETTY_NAME=", 12) == 0) {
                target = &pretty;
                value = line + 12;
            } else if (strncmp(line, "NAME=", 5) == 0) {
                target = &name;
                value = line + 5;
            }
            if (!target)
                continue;
            std::string text = SystemInfoTrim(value, value + strlen(value));
            // Takes off one matching pair of quotes. The size check keeps a lone quote from
            // counting as both ends.
            if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                text.back() == text.front())
                text = text.substr(1, text.size() - 2);
            *target = text;
        }
        fclose(f);
        return pretty.empty() ? name : pretty;
    }
    return std::string();
}

// A "Key: value" field of a /proc file, first occurrence.
bool SystemInfoProcField(const char* file, const char* key, std::string& value) {
    FILE* f = fopen(file, "r");
    if (!f)
        return false;
    size_t keyLength = strlen(key);
    char line[512];
    bool found = false;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, key, keyLength) != 0)
            continue;
        const char* p = line + keyLength;
        while (*p == ' ' || *p == '\t')
            ++p;
        // The colon must follow the key, with only blanks between, so a longer key with the same
        // beginning is passed over: "model" would not match the line "model name : ...".
        if (*p != ':')
            continue;
        ++p;
        value = SystemInfoTrim(p, p + strlen(p));
        found = true;
        break;
    }
    fclose(f);
    return found;
}

// "12345 kB" to bytes.
bool SystemInfoMemInfo(const char* key, uint64_t& bytes) {
    std::string value;
    if (!SystemInfoProcField("/proc/meminfo", key, value))
        return false;
    char* end = nullptr;
    // The number ends at the blank before "kB". If end has not moved there were no digits, and
    // bytes stays untouched for the caller's fallback.
    unsigned long long amount = strtoull(value.c_str(), &end, 10);
    if (end == value.c_str())
        return false;
    bytes = uint64_t(amount) * 1024;
    return true;
}

} // namespace

SystemInfo SystemInfo::Read() {
    SystemInfo info;
    struct utsname names;
    if (uname(&names) == 0) {
        info.kernelName = std::string(names.sysname) + " " + names.release;
        info.machine = names.machine;
    }
    info.distributionName = SystemInfoDistribution();
    SystemInfoProcField("/proc/cpuinfo", "model name", info.processorName);
    // The standard library may answer 0 for "unknown"; the fallbacks below keep the count at 1 or
    // more.
    info.processorThreads = std::thread::hardware_concurrency();
    if (info.processorThreads == 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        info.processorThreads = online > 0 ? uint32_t(online) : 1;
    }
    // The two figures are tracked apart, so a kernel without MemAvailable still gives its MemTotal
    // and only the missing one comes from sysinfo.
    bool haveTotal = SystemInfoMemInfo("MemTotal", info.totalMemoryBytes);
    bool haveAvailable = SystemInfoMemInfo("MemAvailable", info.availableMemoryBytes);
    if (!haveTotal || !haveAvailable) {
        struct sysinfo figures;
        if (sysinfo(&figures) == 0) {
            uint64_t unit = figures.mem_unit ? figures.mem_unit : 1;
            if (!haveTotal)
                info.totalMemoryBytes = uint64_t(figures.totalram) * unit;
            // Free memory plus buffers leaves out the page cache, so this figure usually reads
            // lower than MemAvailable would.
            if (!haveAvailable)
                info.availableMemoryBytes = uint64_t(figures.freeram + figures.bufferram) * unit;
        }
    }
    info.localeName = ReadLocaleName();
    return info;
}

std::string SystemInfo::GetOSVersionName() const {
    std::string name = kernelName.empty() ? std::string("Linux") : kernelName;
    if (!distributionName.empty())
        name += " (" + distributionName + ")";
    return name;
}

std::string SystemInfo::ReadLocaleName() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        // A variable set to empty text counts as unset, and the next one is asked.
        const char* value = getenv(name);
        if (value && *value)
            return LanguageTagFromLocale(value);
    }
    return std::string();
}

std::string SystemInfo::LanguageTagFromLocale(const char* posixLocale) {
    if (!posixLocale)
        return std::string();
    size_t length = strcspn(posixLocale, ".@");
    std::string tag(posixLocale, length);
    // Tested after the cut, so "C.UTF-8" also ends here as "C".
    if (tag.empty() || tag == "C" || tag == "POSIX")
        return std::string();
    for (char& c : tag) {
        if (c == '_')
            c = '-';
        else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return std::string();
    }
    // Text such as "_US" has become "-US" by now: a region without a language is refused.
    if (tag.front() == '-')
        return std::string();
    return tag;
}

} // namespace Rediduduv::Platform
