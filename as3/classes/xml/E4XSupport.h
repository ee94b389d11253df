// The machine's XML support operations that other parts of the class library call; today
// describeType. Game thread only.
#pragma once

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class VM;

class E4XSupport {
public:
    explicit E4XSupport(VM& vm) : vm_(vm) {}

    // The "type" element describing value's type into out (a new XML instance); false, with
    // out left alone, when no XML object could be made.
    bool DescribeType(const AS3Value& value, AS3Value& out);

private:
    VM& vm_;
};

} // namespace AS3
} // namespace Rediduduv
