// The Date class: instances hold a time value with the standard and daylight offsets of their
// local fields; the class object parses texts, makes UTC times and gives now's text when called.
#pragma once

#include <cmath>
#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kDateClassDesc;

class DateInstance : public Instance {
public:
    explicit DateInstance(InstanceTraits* traits) : Instance(traits) {}

    // The clock now with the system zone and the daylight offset in force.
    void InitNow();
    // Clips and stores t; the daylight offset becomes the one in force at it.
    void SetTime(double t);
    // Replaces year (0), month (1) or date (2) by value.
    void SetDateField(int index, double value, bool local);
    // Arguments converted in order into the fields from first on (year 0 .. date 2, or hours 0
    // .. milliseconds 3); a conversion that raises leaves the date as it was (false).
    bool SetDateFields(uint32_t argc, const AS3Value* argv, int first, bool local);
    bool SetTimeFields(uint32_t argc, const AS3Value* argv, int first, bool local);
    double GetLocalTime() const { return time + double(tzOffset) + double(dstOffset); }

    // The instance a value holds, or null.
    static DateInstance* FromValue(const AS3Value& value);

    int32_t tzOffset = 0;
    int32_t dstOffset = 0;
    double time = NAN;
};

} // namespace AS3
} // namespace Rediduduv
