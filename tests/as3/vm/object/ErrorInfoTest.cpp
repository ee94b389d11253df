// Error messages: "Error #<id>: " and the table's text with the raising code's values in place of
// %1, %2 ...; the id alone when the table has no text or the values are missing.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/ErrorMessages.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Checks how ErrorInfo turns an error id and a list of values into message text, and then the
// table lookup on its own. The fixture's tests go through Message, which builds an ErrorInfo on
// the fixture's strings and hands back its text: first texts that need no values, then texts with
// values filled in, then the cases that fall back to the bare id. The table tests need no machine,
// since counting and finding take only an id.
class ErrorInfoTest : public VMFixture {
protected:
    // Each call also checks that the id survives unchanged, even when it has no text. The result
    // is a std::string because info, which owns the message, ends with this call.
    std::string Message(int32_t id, std::initializer_list<ErrorArg> args = {}) {
        ErrorInfo info(id, strings, args);
        EXPECT_EQ(info.GetNumber(), id);
        return info.GetMessage().ToCStr();
    }
};

TEST_F(ErrorInfoTest, MessagesWithoutValuesReadAsTheReferencePrintsThem) {
    struct Case {
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {1009, "Error #1009: Cannot access a property or method of a null object reference."},
        {1010, "Error #1010: A term is undefined and has no properties."},
        {1023, "Error #1023: Stack overflow occurred."},
        {1040, "Error #1040: The right-hand side of instanceof must be a class or function."},
        {1066, "Error #1066: The form function('function body') is not supported."},
        {1116, "Error #1116: second argument to Function.prototype.apply must be an array."},
        {1126, "Error #1126: Cannot change the length of a fixed Vector."},
        {2004, "Error #2004: One of the parameters is invalid."},
        {2006, "Error #2006: The supplied index is out of bounds."},
        {2030, "Error #2030: End of file was encountered."},
        {2071, "Error #2071: The Stage class does not implement this property or method."},
        {2088, "Error #2088: The Proxy class does not implement getProperty. It must be overridden by a "
               "subclass."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message(c.id), c.message) << c.id;
}

TEST_F(ErrorInfoTest, ValuesFillThePlacesInOrder) {
    EXPECT_EQ(Message(1065, {"MissingClass"}), "Error #1065: Variable MissingClass is not defined.");
    EXPECT_EQ(Message(1069, {"tabChildren", "flash.text.TextField"}),
              "Error #1069: Property tabChildren not found on flash.text.TextField and there is no default "
              "value.");
    EXPECT_EQ(
        Message(1063, {"flash.display::AVM1Movie/addCallback()", ErrorArg::Number(2), ErrorArg::Number(1)}),
        "Error #1063: Argument count mismatch on flash.display::AVM1Movie/addCallback(). Expected 2, got 1.");
    // The name is handed over twice and shows in both the element's and the end tag's place.
    EXPECT_EQ(Message(1085, {"a", "a"}),
              "Error #1085: The element type \"a\" must be terminated by the matching end-tag \"</a>\".");
    // The lowest int32 value must keep its sign and all its digits. The LL suffix makes the
    // literal a signed 64-bit number before the minus is applied.
    EXPECT_EQ(Message(2027, {"tabIndex", ErrorArg::Number(-2147483648LL)}),
              "Error #2027: Parameter tabIndex must be a non-negative number; got -2147483648.");
    EXPECT_EQ(Message(1052, {std::string_view("decodeURIComponent")}),
              "Error #1052: Invalid URI passed to decodeURIComponent function.");
    // Values also come as the machine's own strings, beside the C strings, numbers and string_view
    // above.
    RIr::ASString name = strings.CreateFromCString("Accessibility$");
    EXPECT_EQ(Message(2012, {name}), "Error #2012: Accessibility$ class cannot be instantiated.");
}

TEST_F(ErrorInfoTest, MissingTextOrValuesLeaveTheIdAlone) {
    // No text for the id.
    EXPECT_EQ(Message(1), "Error #1");
    EXPECT_EQ(Message(9999), "Error #9999");
    EXPECT_EQ(Message(-5), "Error #-5");
    // A text that needs two values given one, or none.
    EXPECT_EQ(Message(1069, {"x"}), "Error #1069");
    // The whole text is dropped when a value is missing, so a raw %1 never reaches the message.
    EXPECT_EQ(Message(1034), "Error #1034");
    // Values beyond what the text takes are not used.
    EXPECT_EQ(Message(1009, {"unused"}),
              "Error #1009: Cannot access a property or method of a null object reference.");
}

TEST(ErrorMessagesTable, CountsTheValuesEachTextTakes) {
    EXPECT_EQ(CountErrorMessageArguments(1009), 0u);
    EXPECT_EQ(CountErrorMessageArguments(1065), 1u);
    EXPECT_EQ(CountErrorMessageArguments(1069), 2u);
    EXPECT_EQ(CountErrorMessageArguments(1063), 3u);
    // A count of 0 is ambiguous: 1009 has a text without places, 42 has no text at all. Only the
    // null from FindErrorMessage tells them apart.
    EXPECT_EQ(CountErrorMessageArguments(42), 0u);
    EXPECT_EQ(FindErrorMessage(42), nullptr);
}

TEST(ErrorMessagesTable, EveryTextIsFoundByItsId) {
    // A binary search needs the order; a lost id would read as "no text".
    int32_t found = 0;
    for (int32_t id = 0; id < 4000; ++id) {
        const char* text = FindErrorMessage(id);
        if (!text)
            continue;
        ++found;
        ASSERT_GT(strlen(text), 5u) << id;
    }
    // A floor and not an exact count, so that adding a text to the table doesn't break the test.
    EXPECT_GT(found, 200);
}

} // namespace
