// describeType: the "type" element of null, undefined, instances of native and hand-made
// classes and class objects, compared with XML text written from the rules.
#include <gtest/gtest.h>

#include <string>

#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/xml/E4XSupport.h"
#include "as3/classes/xml/TypeDescriber.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class DescribeTypeTest : public Test::ToplevelFixture {
public:
    std::string Describe(const AS3Value& v) {
        AS3Value out;
        if (!E4XSupport(*vm).DescribeType(v, out))
            return "<failed>";
        XML* xml = XML::FromValue(out);
        if (!xml)
            return "<not XML>";
        XMLSettings settings;
        settings.prettyPrinting = false;
        std::string text;
        XMLWriter(settings).AppendXMLString(*xml, text);
        return text;
    }
};

TEST_F(DescribeTypeTest, NullAndUndefined) {
    EXPECT_EQ(Describe(AS3Value(static_cast<GCObject*>(nullptr))),
              "<type name=\"null\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"/>");
    EXPECT_EQ(Describe(AS3Value(strings.GetNullString())),
              "<type name=\"null\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"/>");
    EXPECT_EQ(Describe(AS3Value()),
              "<type name=\"void\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"/>");
}

// The instance side of Error: members from the last slot to the first; native members carry no
// declaredBy and their types are unknown ("*"); data members name their declared class.
constexpr const char* kErrorMembers = "<extendsClass type=\"Object\"/>"
                                      "<method name=\"getStackTrace\" returnType=\"*\"/>"
                                      "<accessor name=\"errorID\" access=\"readonly\" type=\"*\"/>"
                                      "<variable name=\"name\" type=\"String\"/>"
                                      "<variable name=\"message\" type=\"String\"/>";

TEST_F(DescribeTypeTest, AnInstanceOfANativeClass) {
    AS3Value e = Construct("Error", {S("m")});
    EXPECT_EQ(Describe(e),
              std::string("<type name=\"Error\" base=\"Object\" isDynamic=\"true\" isFinal=\"false\" "
                          "isStatic=\"false\">") +
                  kErrorMembers + "</type>");
}

TEST_F(DescribeTypeTest, AClassObjectDescribesItsStaticsThenItsInstancesInAFactory) {
    // Native methods list their parameters by the argument counts: throwError takes any number
    // from none, getErrorMessage exactly one.
    EXPECT_EQ(
        Describe(ClassValue("Error")),
        std::string(
            "<type name=\"Error\" base=\"Class\" isDynamic=\"true\" isFinal=\"false\" isStatic=\"true\">"
            "<extendsClass type=\"Class\"/><extendsClass type=\"Object\"/>"
            "<method name=\"throwError\" returnType=\"*\"/>"
            "<method name=\"getErrorMessage\" returnType=\"*\">"
            "<parameter index=\"1\" optional=\"false\"/></method>"
            "<method name=\"toString\" returnType=\"*\"/>"
            "<accessor name=\"length\" access=\"readonly\" type=\"*\"/>"
            "<accessor name=\"prototype\" access=\"readonly\" type=\"*\"/>"
            "<factory type=\"Error\">") +
            kErrorMembers + "</factory></type>");
}

// A variable of any type, a typed constant, an int, a member in another namespace and one
// overridden by name (the same public name twice: listed once, the newest slot).
void AddMembers(Test::VMFixture& f, InstanceTraits* t) {
    t->AddSlot(f.Str("any"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
    t->AddSlot(f.Str("fixed"), f.vm->GetPublicNamespace(), kBindString, -1, true);
    t->AddSlot(f.Str("count"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
    t->AddSlot(f.Str("secret"), f.Ns(kNamespacePrivate, "p"), kBindValue, -1, false);
}

TEST_F(DescribeTypeTest, DataMembersOfAHandMadeClass) {
    GCPtr<ClassTraits> base, derived;
    base.Adopt(MakeClass("Base", vm->GetBuiltinClassTraits(VM::kClassObject), false, AddMembers));
    derived.Adopt(MakeClass("Derived", base.Get(), true));
    AS3Value d;
    New(derived.Get(), d);
    EXPECT_EQ(Describe(d),
              "<type name=\"Derived\" base=\"Base\" isDynamic=\"true\" isFinal=\"false\" isStatic=\"false\">"
              "<extendsClass type=\"Base\"/><extendsClass type=\"Object\"/>"
              "<variable name=\"count\" type=\"int\"/>"
              "<constant name=\"fixed\" type=\"String\"/>"
              "<variable name=\"any\"/>"
              "</type>");
}

TEST_F(DescribeTypeTest, QualifiedNames) {
    EXPECT_EQ(TypeDescriber::QualifiedName(Ns(kNamespacePublic, "flash.utils"), "Timer", false),
              "flash.utils::Timer");
    EXPECT_EQ(TypeDescriber::QualifiedName(Ns(kNamespacePublic, "flash.utils"), "Timer", true),
              "flash.utils.Timer");
    EXPECT_EQ(TypeDescriber::QualifiedName(vm->GetPublicNamespace(), "Object", false), "Object");
    AS3Value timer = ClassValue("Timer", "flash.utils");
    std::string text = Describe(timer);
    EXPECT_EQ(text.rfind("<type name=\"flash.utils::Timer\" base=\"Class\"", 0), 0u) << text;
}

// A number's type element is named by the number's value, as getQualifiedClassName names it.
TEST_F(DescribeTypeTest, NumbersAreDescribedByTheirValue) {
    AS3Value big;
    big.SetUInt(4000000000u);
    const std::pair<AS3Value, const char*> cases[] = {
        {N(12), "<type name=\"int\" base=\"Object\" isDynamic=\"false\" isFinal=\"true\""},
        {N(-0.0), "<type name=\"Number\" base=\"Object\""},
        {N(0.25), "<type name=\"Number\" base=\"Object\""},
        {big, "<type name=\"Number\" base=\"Object\""},
    };
    for (const auto& [value, start] : cases) {
        std::string text = Describe(value);
        EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    }
}

TEST_F(DescribeTypeTest, ThePackageFunctionsAnswerTheSameXML) {
    AS3Value e = Construct("Error", {S("m")});
    for (const char* package : {"flash.utils", "avmplus"}) {
        std::vector<AS3Value> args = {e};
        if (std::string(package) == "avmplus")
            args.push_back(I(0x3FF)); // the flags argument is ignored
        AS3Value x = Global("describeType", args, package);
        ASSERT_TRUE(XML::FromValue(x)) << package;
        XMLSettings settings;
        settings.prettyPrinting = false;
        std::string text;
        XMLWriter(settings).AppendXMLString(*XML::FromValue(x), text);
        EXPECT_EQ(text, Describe(e)) << package;
    }
}

} // namespace
