// E4X as only byte code reaches it: descendants (x..name), attribute names (x.@name, x.@*),
// filters (list.(cond)) as a compiler writes them, delete, in, and names in a namespace
// (x.p::name). The program is assembled here and run on the machine; its trace is compared with
// lines worked by hand (each trace ends with a line feed).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class E4XByteCodeTest : public ToplevelFixture {
protected:
    ~E4XByteCodeTest() override { files.clear(); }

    bool Run(AbcBuilder& b) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        if (!file)
            return false;
        files.push_back(file);
        return true;
    }

    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

// trace(new XML("<a/>").name().uri): the default namespace the code runs with.
void TraceUri(AbcCode& c, uint32_t traceName, uint32_t xmlName, uint32_t name, uint32_t uri) {
    c.FindPropStrict(traceName)
        .FindPropStrict(xmlName)
        .PushString("<a/>")
        .ConstructProp(xmlName, 1)
        .CallProperty(name, 0)
        .GetProperty(uri)
        .CallPropVoid(traceName, 1);
}

TEST_F(E4XByteCodeTest, DescendantsAttributesFiltersDeleteInAndNamespaces) {
    AbcBuilder b;
    const uint32_t pub = b.PackageNamespace("");
    const uint32_t open = b.NamespaceSet({pub});
    const uint32_t traceName = b.QName("", "trace"), xmlName = b.QName("", "XML");
    const uint32_t xmlListName = b.QName("", "XMLList");
    const uint32_t toXMLString = b.Multiname("toXMLString", open), length = b.Multiname("length", open);
    const uint32_t children = b.Multiname("children", open);
    const uint32_t item = b.Multiname("item", open), sub = b.Multiname("sub", open);
    const uint32_t id = b.MultinameA("id", open), attrA = b.MultinameA("a", open);
    const uint32_t anyAttr = b.MultinameA("*", open), any = b.Multiname("*", open);
    const uint32_t indexName = b.MultinameL(open);
    const uint32_t pItem = b.QName(b.Namespace(kAbcNsNamespace, "urn:p"), "item");

    AbcMethod main = b.Method();
    AbcCode& c = main.Code();
    c.GetLocal0().PushScope();
    // XML.prettyPrinting = false; x = new XML(...) in register 1.
    c.GetLex(xmlName).PushFalse().SetProperty(b.QName("", "prettyPrinting"));
    c.FindPropStrict(xmlName)
        .PushString("<r a='1' b='2'><item id='1'>one</item><item id='2'>two<sub>s</sub></item>"
                    "<p:item xmlns:p='urn:p' id='3'/></r>")
        .ConstructProp(xmlName, 1)
        .SetLocal(1);
    // trace(x..sub.toXMLString()); trace(x..item.length()); trace(x..@id.toXMLString())
    c.FindPropStrict(traceName)
        .GetLocal(1)
        .GetDescendants(sub)
        .CallProperty(toXMLString, 0)
        .CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).GetDescendants(item).CallProperty(length, 0).CallPropVoid(
        traceName, 1);
    c.FindPropStrict(traceName)
        .GetLocal(1)
        .GetDescendants(id)
        .CallProperty(toXMLString, 0)
        .CallPropVoid(traceName, 1);
    // trace(x.@a); trace(x.@*.length()); trace(x.item.@id); trace(x.*.length())
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(attrA).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(anyAttr).CallProperty(length, 0).CallPropVoid(
        traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).GetProperty(id).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(any).CallProperty(length, 0).CallPropVoid(traceName,
                                                                                                  1);

    // trace(x.item.(@id == "2").toXMLString())
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).AttributeFilter(id, "2", xmlListName, indexName,
                                                                              2);
    c.CallProperty(toXMLString, 0).CallPropVoid(traceName, 1);

    // in: trace("item" in x); trace("nothing" in x); trace("@a" in x); trace(0 in x); trace(1 in x)
    for (const char* name : {"item", "nothing", "@a"})
        c.FindPropStrict(traceName).PushString(name).GetLocal(1).In().CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).PushByte(0).GetLocal(1).In().CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).PushByte(1).GetLocal(1).In().CallPropVoid(traceName, 1);

    // trace(x.p::item.@id); delete x.item; delete x.@a; trace(x.toXMLString())
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(pItem).GetProperty(id).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).DeleteProperty(item).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).DeleteProperty(attrA).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).CallProperty(toXMLString, 0).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName)
        .GetLocal(1)
        .CallProperty(children, 0)
        .CallProperty(length, 0)
        .CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(output, (std::vector<std::string>{
                          "<sub>s</sub>\n",
                          "2\n",
                          "1\n2\n3\n",
                          "1\n",
                          "2\n",
                          "12\n",
                          "3\n",
                          "<item id=\"2\">two<sub>s</sub></item>\n",
                          "true\n",
                          "false\n",
                          "true\n",
                          "true\n",
                          "false\n",
                          "3\n",
                          "true\n",
                          "true\n",
                          "<r b=\"2\"><p:item id=\"3\" xmlns:p=\"urn:p\"/></r>\n",
                          "1\n",
                      }));
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(E4XByteCodeTest, EachCallStartsWithoutADefaultNamespaceAndDeleteOfAFilterIsRefused) {
    AbcBuilder b;
    const uint32_t pub = b.PackageNamespace("");
    const uint32_t open = b.NamespaceSet({pub});
    const uint32_t traceName = b.QName("", "trace"), xmlName = b.QName("", "XML");
    const uint32_t xmlListName = b.QName("", "XMLList");
    const uint32_t name = b.Multiname("name", open), uri = b.Multiname("uri", open);
    const uint32_t indexName = b.MultinameL(open);

    // trace(new XML("<a/>").name().uri), in a function of its own and in the script.
    auto traceUri = [&](AbcCode& c) { TraceUri(c, traceName, xmlName, name, uri); };
    AbcMethod callee = b.Method();
    traceUri(callee.Code());
    callee.Code().ReturnVoid();

    AbcMethod main = b.Method().Flags(0x40);
    AbcCode& c = main.Code();
    c.GetLocal0().PushScope();
    c.Dxns("urn:d");
    traceUri(c);
    c.NewFunction(callee).GetGlobalScope().Call(0).Pop();
    traceUri(c); // the caller's namespace is back
    // delete (new XMLList("<a/>")) on the global object, as delete x.(cond) is written.
    c.GetGlobalScope()
        .FindPropStrict(xmlListName)
        .PushString("<a/>")
        .ConstructProp(xmlListName, 1)
        .DeleteProperty(indexName)
        .Pop();
    c.ReturnVoid();
    b.Script(main);

    Run(b);
    ASSERT_EQ(output.size(), 4u);
    EXPECT_EQ(output[0], "urn:d\n");
    EXPECT_EQ(output[1], "\n");
    EXPECT_EQ(output[2], "urn:d\n");
    // The delete ends the script uncaught.
    EXPECT_EQ(output[3].rfind("TypeError: Error #1119: Delete operator is not supported with operand of type "
                              "XMLList.",
                              0),
              0u)
        << output[3];
}

TEST_F(E4XByteCodeTest, DefaultNamespaceOfTheEmptyTextAndAttributeExpressions) {
    AbcBuilder b;
    const uint32_t pub = b.PackageNamespace("");
    const uint32_t open = b.NamespaceSet({pub});
    const uint32_t traceName = b.QName("", "trace"), xmlName = b.QName("", "XML");
    const uint32_t name = b.Multiname("name", open), uri = b.Multiname("uri", open);
    const uint32_t attrA = b.MultinameA("a", open), v = b.Multiname("v", open);
    const uint32_t length = b.Multiname("length", open);

    AbcMethod main = b.Method().Flags(0x40);
    AbcCode& c = main.Code();
    c.GetLocal0().PushScope();
    // default xml namespace = "urn:d"; x = <r><v/></r>; then default xml namespace = "" (as a
    // value, dxnslate): ECMA-357 12.1 makes Namespace("") the default, so a new element has
    // the empty URI and x.v finds the unnamed child again.
    c.Dxns("urn:d");
    c.FindPropStrict(xmlName).PushString("<r xmlns=''><v/></r>").ConstructProp(xmlName, 1).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(v).CallProperty(length, 0).CallPropVoid(traceName, 1);
    c.PushString("").DxnsLate();
    TraceUri(c, traceName, xmlName, name, uri);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(v).CallProperty(length, 0).CallPropVoid(traceName, 1);
    // <x a={"1\t2\n3\r4"}/> as a compiler writes it: the value goes through esc_xattr, and
    // ECMA-357 10.2.1.2 escapes TAB, LF and CR, so the parse keeps them (11.1.4).
    c.FindPropStrict(traceName)
        .FindPropStrict(xmlName)
        .PushString("<x a=\"")
        .PushString("1\t2\n3\r4")
        .EscXAttr()
        .Add()
        .PushString("\"/>")
        .Add()
        .ConstructProp(xmlName, 1)
        .GetProperty(attrA)
        .CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(output, (std::vector<std::string>{"0\n", "\n", "1\n", "1\t2\n3\r4\n"}));
    EXPECT_FALSE(vm->IsExceptionPending());
}

} // namespace

namespace {

// A default namespace set in a callee stays the callee's: after its return, and after it throws,
// the caller reads its own again (none, or the one it set).
TEST_F(E4XByteCodeTest, ANamespaceSetInACalleeEndsWithItsReturnOrItsThrow) {
    AbcBuilder b;
    const uint32_t pub = b.PackageNamespace("");
    const uint32_t open = b.NamespaceSet({pub});
    const uint32_t traceName = b.QName("", "trace"), xmlName = b.QName("", "XML");
    const uint32_t name = b.Multiname("name", open), uri = b.Multiname("uri", open);

    auto traceUri = [&](AbcCode& c) { TraceUri(c, traceName, xmlName, name, uri); };
    AbcMethod sets = b.Method().Flags(0x40);
    sets.Code().Dxns("urn:e");
    traceUri(sets.Code());
    sets.Code().ReturnVoid();
    AbcMethod throws = b.Method().Flags(0x40);
    throws.Code().Dxns("urn:f").PushString("out").Throw();

    AbcMethod main = b.Method().Flags(0x40);
    AbcCode& c = main.Code();
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), caught = c.NewLabel(), after = c.NewLabel();
    c.GetLocal0().PushScope();
    c.NewFunction(sets).GetGlobalScope().Call(0).Pop();
    traceUri(c); // none again
    c.Dxns("urn:d");
    c.NewFunction(sets).GetGlobalScope().Call(0).Pop();
    traceUri(c); // urn:d again
    c.Label(from).NewFunction(throws).GetGlobalScope().Call(0).Pop().Label(to).Jump(after);
    c.Label(caught).Pop().GetLocal0().PushScope();
    c.Label(after);
    traceUri(c); // urn:d after the throw
    c.ReturnVoid();
    main.Exception(from, to, caught);
    b.Script(main);

    Run(b);
    EXPECT_EQ(output, (std::vector<std::string>{"urn:e\n", "\n", "urn:e\n", "urn:d\n", "urn:d\n"}));
    EXPECT_FALSE(vm->IsExceptionPending());
}

} // namespace
