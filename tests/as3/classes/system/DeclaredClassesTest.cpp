// The declared-only classes (flash.xml nodes, the context menu and accessibility classes, the
// flash.net classes without behaviour, the desktop-profile classes): each constructs, keeps its
// defaults and constants, and its members warn with their exact texts and throw nothing.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/system/DeclaredClassFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Creates script classes by name and checks, from the script side, what they hold and what they
// log. New builds an instance and ClassValue fetches the class object, then Get, Set and Call work
// on the value. Calls expected to warn run inside Logged, whose list is compared as a whole, so a
// lost, repeated or reordered warning fails the test. The lambdas capture by reference, which lets
// results taken during logging be checked afterwards. Where a test also looks at the pending
// exception, it proves that a warning did not turn into a throw.
class DeclaredClassesTest : public Test::DeclaredClassFixture {
protected:
    // The texts logged while fn runs.
    template <class F> std::vector<std::string> Logged(F&& fn) {
        // Only the texts are kept; the type of each message is dropped, so these tests pin
        // wording, count and order but not severity.
        std::vector<std::string> out;
        for (const auto& m : LoggedMessages(fn))
            out.push_back(m.text);
        return out;
    }
    bool Bool(const AS3Value& v) {
        // Undefined also converts to false, so without the kind check a flag that does not exist
        // would pass as a false one. The check is not fatal: the conversion still runs and the
        // test goes on.
        EXPECT_EQ(v.GetKind(), AS3Value::kBoolean);
        return v.ToBoolean();
    }
};

TEST_F(DeclaredClassesTest, FlashXmlNodesKeepTheirSlotsAndIgnoreConstructorArguments) {
    // Both arguments differ from the defaults: a constructor that stored them would show nodeType
    // 1 and nodeValue "value" below.
    AS3Value node = New("XMLNode", "flash.xml", {I(1), S("value")});
    ASSERT_TRUE(node.AsObject());
    // The arguments are ignored: a new node always starts with its defaults.
    EXPECT_EQ(Get(node, "nodeType").AsUInt(), 0u);
    EXPECT_EQ(Text(Get(node, "nodeValue")), "");
    EXPECT_EQ(Text(Get(node, "nodeName")), "");
    for (const char* slot : {"firstChild", "lastChild", "nextSibling", "parentNode", "previousSibling"})
        EXPECT_TRUE(Get(node, slot).IsNull()) << slot;

    AS3Value child = New("XMLNode", "flash.xml", {I(3), S("x")});
    Set(node, "firstChild", child);
    // The same object must come back, not an equal one.
    EXPECT_EQ(Get(node, "firstChild").AsObject(), child.AsObject());
    // The slots are independent: linking a first child does not fill in lastChild, so no tree is
    // kept up behind the fields.
    EXPECT_TRUE(Get(node, "lastChild").IsNull());

    AS3Value doc = New("XMLDocument", "flash.xml", {S("<a/>")});
    EXPECT_FALSE(Bool(Get(doc, "ignoreWhite")));
    EXPECT_TRUE(Get(doc, "xmlDecl").IsNull());
    EXPECT_EQ(Get(doc, "nodeType").AsUInt(), 0u);
    // The texts carry the bare method name, without the class, for a document and for a plain node
    // alike.
    std::vector<std::string> texts = Logged([&] {
        AS3Value r = Call(doc, "parseXML", {S("<b>text</b>")});
        EXPECT_TRUE(r.IsUndefined());
        Call(node, "hasChildNodes");
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"The method parseXML() is not implemented\n",
                                               "The method hasChildNodes() is not implemented\n"}));
    // Two sources were offered, "<a/>" to the constructor and "<b>text</b>" to parseXML, and
    // neither left a node behind.
    EXPECT_TRUE(Get(doc, "firstChild").IsNull());
    EXPECT_FALSE(vm->IsExceptionPending());

    AS3Value type = ClassValue("XMLNodeType", "flash.xml");
    // The constants are read from the class object; no instance is made.
    EXPECT_EQ(Get(type, "ELEMENT_NODE").AsUInt(), 1u);
    EXPECT_EQ(Get(type, "TEXT_NODE").AsUInt(), 3u);
}

TEST_F(DeclaredClassesTest, ContextMenuHandsOutFreshItemsOnEveryRead) {
    AS3Value menu = New("ContextMenu", "flash.ui");
    // Both results are declared outside the lambda so that they are alive together when compared.
    // Two live objects cannot share an address, so different pointers prove that two items were
    // made.
    AS3Value first, second;
    std::vector<std::string> texts = Logged([&] {
        first = Get(menu, "builtInItems");
        second = Get(menu, "builtInItems");
    });
    ASSERT_TRUE(first.AsObject() && second.AsObject());
    EXPECT_NE(first.AsObject(), second.AsObject());
    for (const char* flag : {"forwardAndBack", "loop", "play", "print", "quality", "rewind", "save", "zoom"})
        EXPECT_TRUE(Bool(Get(first, flag))) << flag;
    // This is the count-and-value form of the vector: two equal texts, one for each read, which
    // also shows that the warning is not held back after its first use.
    EXPECT_EQ(texts, (std::vector<std::string>(
                         2, "The method instance::ContextMenu::builtInItemsGet() is not implemented\n")));

    // The array just read is a copy for the caller. The push makes its length 1, while a second
    // read of customItems gives another array of length 0.
    AS3Value items = Get(menu, "customItems");
    Call(items, "push", {New("ContextMenuItem", "flash.ui")});
    EXPECT_EQ(Get(items, "length").AsUInt(), 1u);
    EXPECT_EQ(Get(Get(menu, "customItems"), "length").AsUInt(), 0u);

    // The setter is handed the array that holds one item, yet it answers with its own warning,
    // named customItemsSet where a read would be named with Get.
    texts = Logged([&] {
        Call(menu, "hideBuiltInItems");
        Set(menu, "customItems", items);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "The method instance::ContextMenu::hideBuiltInItems() is not implemented\n",
                         "The method instance::ContextMenu::customItemsSet() is not implemented\n"}));

    AS3Value clipboard = New("ContextMenuClipboardItems", "flash.ui");
    // selectAll is the one flag of the five checked here that starts as true.
    EXPECT_TRUE(Bool(Get(clipboard, "selectAll")));
    for (const char* flag : {"clear", "copy", "cut", "paste"})
        EXPECT_FALSE(Bool(Get(clipboard, flag))) << flag;
}

TEST_F(DeclaredClassesTest, AccessibilityClassesKeepValuesAndNameInterfaceStubs) {
    AS3Value props = New("AccessibilityProperties", "flash.accessibility");
    for (const char* text : {"description", "name", "shortcut"})
        EXPECT_EQ(Text(Get(props, text)), "") << text;
    for (const char* flag : {"forceSimple", "noAutoLabeling", "silent"})
        EXPECT_FALSE(Bool(Get(props, flag))) << flag;
    // Unlike customItems above, this is a real slot: the written text is there on the next read.
    Set(props, "name", S("Start button"));
    EXPECT_EQ(Text(Get(props, "name")), "Start button");

    AS3Value impl = New("AccessibilityImplementation", "flash.accessibility");
    EXPECT_EQ(Get(impl, "errno").AsUInt(), 0u);
    EXPECT_FALSE(Bool(Get(impl, "stub")));

    std::vector<std::string> texts = Logged([&] {
        // This method answers undefined, while get_accName below answers null although it takes
        // the same argument.
        EXPECT_TRUE(Call(impl, "get_accRole", {I(0)}).IsUndefined());
        // Typed answers: null, 0 and false as the declared result types give them.
        EXPECT_TRUE(Call(impl, "get_accName", {I(0)}).IsNull());
        // Only the kind is checked: undefined would also turn into 0, so comparing the number
        // could not tell a typed answer from none.
        EXPECT_EQ(Call(impl, "get_accFocus").GetKind(), AS3Value::kUInt);
        EXPECT_FALSE(Bool(Call(impl, "isLabeledBy", {AS3Value()})));
        // A property read on the class object, not a method call; its text still has the form of a
        // method, "active()", without the class or a Get suffix.
        EXPECT_FALSE(Bool(Get(ClassValue("Accessibility", "flash.accessibility"), "active")));
    });
    // Five calls, five texts, in the order in which the lambda made them.
    EXPECT_EQ(texts, (std::vector<std::string>{"The method get_accRole() is not implemented\n",
                                               "The method get_accName() is not implemented\n",
                                               "The method get_accFocus() is not implemented\n",
                                               "The method isLabeledBy() is not implemented\n",
                                               "The method active() is not implemented\n"}));

    // An interface's stub names the member with the interface's namespace.
    AS3Value searchable = ClassValue("ISearchableText", "flash.accessibility");
    // Both interfaces are checked just for having a class object under their package name; no
    // member of theirs is called here.
    EXPECT_TRUE(searchable.AsObject());
    EXPECT_TRUE(ClassValue("ISimpleTextSelection", "flash.accessibility").AsObject());
}

TEST_F(DeclaredClassesTest, NetworkClassesWarnOrStaySilent) {
    AS3Value connection = New("NetConnection", "flash.net");
    std::vector<std::string> texts = Logged([&] {
        // Even with extra arguments connect answers undefined and logs nothing, in contrast to the
        // getters of the same object below. The empty list after it pins that silence.
        EXPECT_TRUE(Call(connection, "connect", {S("rtmp://example.invalid/app"), I(1), I(2)}).IsUndefined());
    });
    EXPECT_TRUE(texts.empty());
    AS3Value connected;
    texts = Logged([&] {
        // Stored in the outer variable so that the value is checked after logging has ended; the
        // three reads here fix the order of the three texts below.
        connected = Get(connection, "connected");
        EXPECT_EQ(Get(connection, "objectEncoding").AsUInt(), 0u);
        EXPECT_TRUE(Get(connection, "uri").IsString());
    });
    EXPECT_FALSE(Bool(connected));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "The method instance::NetConnection::connectedGet() is not implemented\n",
                         "The method instance::NetConnection::objectEncodingGet() is not implemented\n",
                         "The method instance::NetConnection::uriGet() is not implemented\n"}));

    AS3Value socket = New("XMLSocket", "flash.net");
    // The second call uses a different port, and each call adds its text: two calls give two equal
    // warnings.
    texts = Logged([&] {
        Call(socket, "connect", {S("localhost"), I(1)});
        Call(socket, "connect", {S("localhost"), I(2)});
    });
    EXPECT_EQ(texts, (std::vector<std::string>(2, "The method connect() is not implemented\n")));

    AS3Value filter = New("FileFilter", "flash.net", {S("Images"), S("*.png")});
    // The constructor was given "Images", but the text is not kept: description answers undefined
    // and warns.
    texts = Logged([&] { EXPECT_TRUE(Get(filter, "description").IsUndefined()); });
    EXPECT_EQ(texts, (std::vector<std::string>{"The method description() is not implemented\n"}));

    AS3Value stream = New("URLStream", "flash.net");
    texts = Logged([&] { EXPECT_TRUE(Call(stream, "readInt").IsUndefined()); });
    EXPECT_EQ(texts, (std::vector<std::string>{"The method readInt() is not implemented\n"}));

    AS3Value local = New("LocalConnection", "flash.net");
    // Two arguments still make one warning, since the text comes from the call and not from each
    // domain.
    texts = Logged([&] { Call(local, "allowDomain", {S("*"), S("example.invalid")}); });
    EXPECT_EQ(texts, (std::vector<std::string>{"The method allowDomain() is not implemented\n"}));

    EXPECT_TRUE(New("Responder", "flash.net", {}).AsObject());
    EXPECT_TRUE(New("FileReferenceList", "flash.net").AsObject());
    AS3Value encoding = ClassValue("ObjectEncoding", "flash.net");
    EXPECT_EQ(Get(encoding, "AMF0").AsUInt(), 0u);
    EXPECT_EQ(Get(encoding, "AMF3").AsUInt(), 3u);
    // DEFAULT equals AMF3, that is 3, although the objectEncoding getter of a connection answered
    // 0 above; the constant and the stub are not tied together.
    EXPECT_EQ(Get(encoding, "DEFAULT").AsUInt(), 3u);
    EXPECT_TRUE(ClassValue("IDynamicPropertyOutput", "flash.net").AsObject());
    EXPECT_TRUE(ClassValue("IDynamicPropertyWriter", "flash.net").AsObject());
    // Checked once at the end, so it covers the calls of the whole test.
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(DeclaredClassesTest, DesktopProfileClassesHoldTheirDefaults) {
    AS3Value options = New("HTMLWindowCreateOptions", "flash.html");
    EXPECT_TRUE(Bool(Get(options, "scrollBarsVisible")));
    // The geometry starts as NaN. NaN is not equal to itself, so isnan is the test that works
    // here; EXPECT_EQ would fail even on a right value.
    for (const char* n : {"x", "y", "width", "height"})
        EXPECT_TRUE(std::isnan(Number(Get(options, n)))) << n;
    for (const char* flag : {"fullscreen", "locationBarVisible", "menuBarVisible", "resizable",
                             "statusBarVisible", "toolBarVisible"})
        EXPECT_FALSE(Bool(Get(options, flag))) << flag;
    // A write replaces the NaN, and the slot gives 640 back.
    Set(options, "width", N(640));
    EXPECT_EQ(Number(Get(options, "width")), 640.0);

    AS3Value pdf = ClassValue("HTMLPDFCapability", "flash.html");
    // Read as signed integers from the class object.
    EXPECT_EQ(Get(pdf, "STATUS_OK").AsInt(), 0);
    EXPECT_EQ(Get(pdf, "ERROR_CANNOT_LOAD_READER").AsInt(), 3204);
    EXPECT_EQ(Get(pdf, "ERROR_INSTALLED_READER_NOT_FOUND").AsInt(), 3201);

    AS3Value job = New("PrintJob", "flash.printing");
    std::vector<std::string> texts = Logged([&] { EXPECT_TRUE(Call(job, "start").IsUndefined()); });
    EXPECT_EQ(texts, (std::vector<std::string>{"The method start() is not implemented\n"}));
    EXPECT_FALSE(Bool(Get(New("PrintJobOptions", "flash.printing"), "printAsBitmap")));
    EXPECT_EQ(Text(Get(ClassValue("PrintJobOrientation", "flash.printing"), "LANDSCAPE")), "landscape");
    EXPECT_EQ(Text(Get(ClassValue("PrintJobOrientation", "flash.printing"), "PORTRAIT")), "portrait");
    EXPECT_EQ(Text(Get(ClassValue("CompressionAlgorithm", "flash.utils"), "DEFLATE")), "deflate");
    EXPECT_EQ(Text(Get(ClassValue("CompressionAlgorithm", "flash.utils"), "ZLIB")), "zlib");

    AS3Value frame = New("StackFrame", "flash.sampler");
    EXPECT_EQ(Text(Get(frame, "file")), "");
    EXPECT_EQ(Text(Get(frame, "name")), "");
    EXPECT_EQ(Get(frame, "line").AsUInt(), 0u);
    // A read-only field refuses the write.
    EXPECT_FALSE(static_cast<AS3Object*>(frame.AsObject())->SetProperty(Name("line"), I(7)));
    // Drops whatever exception the refused write left pending, so that it cannot disturb the read
    // that follows.
    vm->ClearException();
    // The refused 7 must not have reached the slot.
    EXPECT_EQ(Get(frame, "line").AsUInt(), 0u);

    // Both sample classes are built directly, without a sampler running, so their fields show
    // plain starting values: null for references and 0 for numbers.
    AS3Value deleted = New("DeleteObjectSample", "flash.sampler");
    EXPECT_TRUE(Get(deleted, "stack").IsNull());
    EXPECT_EQ(Number(Get(deleted, "time")), 0.0);
    EXPECT_EQ(Number(Get(deleted, "size")), 0.0);
    AS3Value created = New("NewObjectSample", "flash.sampler");
    EXPECT_TRUE(Get(created, "type").IsNull());
    EXPECT_EQ(Number(Get(created, "id")), 0.0);

    // For these three, construction is the whole check: the result must hold an object.
    EXPECT_TRUE(New("HTMLHost", "flash.html").AsObject());
    EXPECT_TRUE(New("HTMLHistoryItem", "flash.html").AsObject());
    EXPECT_TRUE(New("URLRequestDefaults", "flash.net").AsObject());
}

} // namespace
