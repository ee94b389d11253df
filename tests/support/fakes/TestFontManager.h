// A font manager for text-engine tests: fonts registered by name (ASCII case ignored), one
// handle per font, comma-separated lists tried in order, and a search log line per name.
#pragma once

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/font/FontHandle.h"
#include "rir/font/FontManager.h"
#include "text/fonts/FontSearchLog.h"

namespace Rediduduv {
namespace Test {

class TestFontManager : public RIr::FontManager {
public:
    TestFontManager() : RIr::FontManager(nullptr, nullptr, nullptr) {}

    RIr::FontHandle* AddFont(const char* name, RIr::Font* font) {
        entries_.push_back({name, AdoptRef(new RIr::FontHandle(nullptr, font))});
        return entries_.back().handle.Get();
    }

    RIr::FontHandle* FindFont(const char* name, uint32_t, bool isList, RIr::FontSearchLog* log) override {
        ++findCalls;
        std::string list = name ? name : "";
        size_t start = 0;
        for (;;) {
            size_t comma = isList ? list.find(',', start) : std::string::npos;
            std::string one =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            for (const Entry& e : entries_)
                if (strcasecmp(e.name.c_str(), one.c_str()) == 0) {
                    e.handle->AddRef();
                    return e.handle.Get();
                }
            if (log)
                log->AddLine({"Searching for font: \"", one.c_str(), "\" not found"});
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return nullptr;
    }

    int findCalls = 0;

private:
    struct Entry {
        std::string name;
        Ptr<RIr::FontHandle> handle;
    };
    std::vector<Entry> entries_;
};

} // namespace Test
} // namespace Rediduduv
