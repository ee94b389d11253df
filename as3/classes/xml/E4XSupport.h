// The machine's XML support: what the interpreter and the value comparisons ask of the XML
// classes (equality, addition, descendants, element escaping) and describeType. Game thread only.
#pragma once

#include <string>
#include <string_view>

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class VM;

class E4XSupport {
public:
    explicit E4XSupport(VM& vm) : vm_(vm) {}

    // Lends the machine the XML operations; the XML class does it when it is made.
    static void Install(VM& vm);

    // The "type" element describing value's type into out (a new XML instance); false, with
    // out left alone, when no XML object could be made.
    bool DescribeType(const AS3Value& value, AS3Value& out);

    // A name an element or attribute may have: a letter or "_" first, then letters, digits,
    // ".", "-", "_"; no ":".
    static bool IsValidXMLName(std::string_view name);
    // Text escaped for element content: "&", "<", ">".
    static void EscapeElementValue(std::string_view text, std::string& out);

private:
    VM& vm_;
};

} // namespace AS3
} // namespace Rediduduv
