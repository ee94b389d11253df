// A machine with the event classes loaded, for the tests of classes declared so that movies naming
// them load: construction by name and the log lines a member writes.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/toplevel/ToplevelFixture.h"
#include "kernel/log/Log.h"
#include "support/RecordingLog.h"

namespace Rediduduv {
namespace Test {

class DeclaredClassFixture : public ToplevelFixture {
protected:
    DeclaredClassFixture() { EXPECT_TRUE(AS3::LoadEventClasses(*vm)); }
    ~DeclaredClassFixture() override { SetGlobalLog(nullptr); }

    AS3::AS3Value New(const char* name, const char* package, std::vector<AS3::AS3Value> args = {}) {
        AS3::AS3Value k = ClassValue(name, package), out;
        EXPECT_TRUE(k.AsObject()) << name;
        if (k.AsObject()) {
            EXPECT_TRUE(static_cast<AS3::AS3Object*>(k.AsObject())
                            ->Construct(out, uint32_t(args.size()), args.data()))
                << name;
        }
        EXPECT_FALSE(vm->IsExceptionPending()) << name;
        return out;
    }
    // The messages logged while fn runs.
    template <class F> std::vector<RecordingLog::Message> LoggedMessages(F&& fn) {
        RecordingLog log;
        SetGlobalLog(&log);
        fn();
        SetGlobalLog(nullptr);
        return log.GetMessages();
    }
};

} // namespace Test
} // namespace Rediduduv
