// flash.text.TextLineMetrics: the six Number slots that describe one line of a text field.
#pragma once

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class TextLineMetricsInstance final : public Instance {
public:
    explicit TextLineMetricsInstance(InstanceTraits* traits) : Instance(traits) {}

    static TextLineMetricsInstance* FromValue(const AS3Value& value);
    // A new TextLineMetrics with the six values in constructor order; null (no exception
    // pending) when it could not be made.
    static TextLineMetricsInstance* Create(VM& vm, AS3Value& out, double ascent, double descent, double height,
                                           double leading, double width, double x);

    // Declared slots, in storage order.
    double ascent = 0;
    double descent = 0;
    double height = 0;
    double leading = 0;
    double width = 0;
    double x = 0;
};

extern const NativeClassDesc kTextLineMetricsClassDesc;

} // namespace AS3
} // namespace Rediduduv
