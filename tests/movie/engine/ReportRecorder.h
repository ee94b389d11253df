// Records every text the engine's error reporter passes to its secondary callback while alive,
// for tests that check which reports an operation raised.
#pragma once

#include <string>
#include <vector>

#include "movie/engine/base/VadErr.h"

namespace Rediduduv::VadTest {

struct ReportRecorder {
    std::vector<std::string> texts;
    ReportRecorder() {
        vadErr_SetCallbacks(
            nullptr, nullptr,
            [](void* u, int32_t, const char* text, const intptr_t*) {
                static_cast<ReportRecorder*>(u)->texts.push_back(text);
            },
            this);
    }
    ~ReportRecorder() { vadErr_SetCallbacks(nullptr, nullptr, nullptr, nullptr); }
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;
};

} // namespace Rediduduv::VadTest
