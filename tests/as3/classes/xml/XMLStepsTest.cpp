// XML, XMLList, QName and Namespace walked against the steps of ECMA-357's algorithms (13.2 to
// 13.5): each row is one call, with its answer worked from the steps by hand and the tree it
// leaves.
#include "as3/classes/xml/XMLTableFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class XMLSteps : public Test::XMLTableFixture {
public:
    // The tree after a [[Put]], [[Delete]] or [[Get]] by name on a node (list false) or a list
    // made from doc; an error raised is "#id " in front.
    AS3Value New(const char* t) { return Construct("XML", {Str(t)}); }
    AS3Value NewL(const char* t) { return Construct("XMLList", {Str(t)}); }
    Multiname Nm(const char* name, bool attr = false) {
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), S(name));
        if (attr)
            mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
        return mn;
    }
    std::string X(const AS3Value& v) {
        if (vm->IsExceptionPending()) {
            AS3Value e = vm->GetPendingException();
            vm->ClearException();
            double id = 0;
            Get(e, "errorID").ToNumber(id);
            return "#" + std::to_string(int(id));
        }
        if (v.IsUndefined())
            return "undefined";
        if (XML::FromValue(v) || XMLList::FromValue(v))
            return Text(Call(v, "toXMLString"));
        RIr::ASString s = strings.GetEmptyString();
        v.ToString(s);
        return std::string(s.ToCStr(), s.GetSize());
    }
    std::string Put(const char* doc, bool list, const char* name, bool attr, AS3Value v) {
        AS3Value x = list ? NewL(doc) : New(doc);
        bool ok = static_cast<AS3Object*>(x.AsObject())->SetProperty(Nm(name, attr), v);
        std::string err = vm->IsExceptionPending() ? X(AS3Value()) + " " : "";
        (void)ok;
        return err + X(x);
    }
    std::string Del(const char* doc, bool list, const char* name, bool attr) {
        AS3Value x = list ? NewL(doc) : New(doc);
        bool r = static_cast<AS3Object*>(x.AsObject())->DeleteProperty(Nm(name, attr));
        std::string err = vm->IsExceptionPending() ? X(AS3Value()) + " " : "";
        return err + (r ? "true " : "false ") + X(x);
    }
    std::string GetP(const char* doc, bool list, const char* name, bool attr) {
        AS3Value x = list ? NewL(doc) : New(doc), out;
        static_cast<AS3Object*>(x.AsObject())->GetProperty(Nm(name, attr), out);
        return X(out);
    }
};

TEST_F(XMLSteps, XmlMethods) {
    RunRows({
        // 13.4.4.4 child: a number names the child at that index, past the end an empty list
        {"<a><b/><c/></a>", "", "child", {"i:1"}, "list[1]:<c/>", nullptr},
        {"<a><b/><c/></a>", "", "child", {"n:5"}, "list[0]:", nullptr},
        {"<a><b/><c/></a>", "", "child", {"'1'"}, "list[1]:<c/>", nullptr},
        {"<a><b/><c/></a>", "", "child", {"'*'"}, "list[2]:<b/>|<c/>", nullptr},
        // 13.4.4.16, 13.4.4.15: simple content is no element child; attributes take no part
        {"<a>t</a>", "", "hasSimpleContent", {}, "true", nullptr},
        {"<a x='1'/>", "", "hasSimpleContent", {}, "true", nullptr},
        {"<a><b/></a>", "", "hasSimpleContent", {}, "false", nullptr},
        {"<a><b/></a>", "", "hasComplexContent", {}, "true", nullptr},
        {"<a/>", "", "hasComplexContent", {}, "false", nullptr},
        {"x:t", "", "hasSimpleContent", {}, "true", nullptr},
        {"<a x='1'/>", "@x", "hasSimpleContent", {}, "true", nullptr},
        // 13.4.4.30 propertyIsEnumerable: "0" alone
        {"<a/>", "", "propertyIsEnumerable", {"'0'"}, "true", nullptr},
        {"<a/>", "", "propertyIsEnumerable", {"i:0"}, "true", nullptr},
        {"<a/>", "", "propertyIsEnumerable", {"'1'"}, "false", nullptr},
        // 13.4.4.20 length: 1
        {"<a><b/><c/></a>", "", "length", {}, "1", nullptr},
        // 13.4.4.18, 13.4.4.19: a null first child puts the new one first (After) or last (Before)
        {"<a><b/></a>", "", "insertChildAfter", {"null", "<c/>"}, "this", "<a><c/><b/></a>"},
        {"<a><b/></a>", "", "insertChildBefore", {"null", "<c/>"}, "this", "<a><b/><c/></a>"},
        {"<a><b/><d/></a>", "", "insertChildAfter", {"at:0", "<c/>"}, "this", "<a><b/><c/><d/></a>"},
        {"<a><b/><d/></a>", "", "insertChildBefore", {"at:1", "<c/>"}, "this", "<a><b/><c/><d/></a>"},
        // a child that is not one of this node's: no change, undefined
        {"<a><b/></a>", "", "insertChildAfter", {"<b/>", "<c/>"}, "undefined", "<a><b/></a>"},
        {"<a><b/></a>", "", "insertChildBefore", {"<b/>", "<c/>"}, "undefined", "<a><b/></a>"},
        // 13.4.4.10 contains: XML equality, not identity
        {"<a><b/></a>", "", "contains", {"<a><b/></a>"}, "true", nullptr},
        {"<a><b/></a>", "", "contains", {"<a><c/></a>"}, "false", nullptr},
        // 13.4.4.40, 10.1.1: simple content gives its text, complex its markup
        {"<a>1</a>", "", "toString", {}, "'1'", nullptr},
        {"<a><b>1</b></a>", "", "toString", {}, "'<a><b>1</b></a>'", nullptr},
        {"<a x='1'/>", "@x", "toString", {}, "'1'", nullptr},
        {"<a x='1'/>", "@x", "toXMLString", {}, "'1'", nullptr},
        // 13.4.4.4 attribute: an empty list for a missing name
        {"<a x='1'/>", "", "attribute", {"'y'"}, "list[0]:", nullptr},
        {"<a x='1' y='2'/>", "", "attributes", {}, "list[2]:1|2", nullptr},
        {"<a x='1' y='2'/>", "", "attribute", {"'*'"}, "list[2]:1|2", nullptr},
        // 13.4.4.32 replace: by index, by name (every child of that name, the first place kept)
        {"<a><b/><d/></a>", "", "replace", {"i:0", "<c/>"}, "this", "<a><c/><d/></a>"},
        {"<a><b/><d/><b/></a>", "", "replace", {"'b'", "<c/>"}, "this", "<a><c/><d/></a>"},
        {"<a><b/></a>", "", "replace", {"'z'", "<c/>"}, "this", "<a><b/></a>"},
        // past the end: appended
        {"<a><b/></a>", "", "replace", {"i:3", "<c/>"}, "this", "<a><b/><c/></a>"},
        // 13.4.4.33 setChildren
        {"<a><b/><d/></a>", "", "setChildren", {"<c/>"}, "this", "<a><c/></a>"},
        {"<a><b/></a>", "", "setChildren", {"'t'"}, "this", "<a>t</a>"},
        // 13.4.4.28 nodeKind
        {"x:t", "", "nodeKind", {}, "'text'", nullptr},
        {"<a x='1'/>", "@x", "nodeKind", {}, "'attribute'", nullptr},
        {"<a/>", "", "nodeKind", {}, "'element'", nullptr},
        // 13.4.4.35 setName, 13.4.4.34 setLocalName
        {"<a><b/></a>", "0", "setLocalName", {"'c'"}, "undefined", "<a><c/></a>"},
        {"<a/>", "", "localName", {}, "'a'", nullptr},
        // 13.4.4.8 childIndex of a root: -1
        {"<a/>", "", "childIndex", {}, "-1", nullptr},
        // 13.4.4.14 hasOwnProperty: a child's name, an attribute's name with @
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'b'"}, "true", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'@x'"}, "true", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'c'"}, "false", nullptr},
        // 9.1.1.6: an index name is the node's own at 0 alone, whatever its kind
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'0'"}, "true", nullptr},
        {"x:t", "", "hasOwnProperty", {"'0'"}, "true", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'1'"}, "false", nullptr},
    });
}

TEST_F(XMLSteps, ListMethods) {
    RunRows({
        // 13.5.4.x: a list's methods gather over its items
        {"L:<b>1</b><c>2</c>", "", "length", {}, "2", nullptr},
        {"L:<b>1</b><c>2</c>", "", "hasSimpleContent", {}, "false", nullptr},
        {"L:<b>1</b>", "", "hasSimpleContent", {}, "true", nullptr},
        {"L:", "", "hasSimpleContent", {}, "true", nullptr},
        {"L:<b>1</b><c>2</c>", "", "hasComplexContent", {}, "true", nullptr},
        {"L:<b><x/></b>", "", "hasComplexContent", {}, "true", nullptr},
        {"L:<b>1</b><c>2</c>", "", "text", {}, "list[2]:1|2", nullptr},
        {"L:<b>1</b><c>2</c>", "", "toString", {}, "'<b>1</b>\n<c>2</c>'", nullptr},
        {"L:<b>1</b><c>2</c>", "", "propertyIsEnumerable", {"'1'"}, "true", nullptr},
        {"L:<b>1</b><c>2</c>", "", "propertyIsEnumerable", {"'2'"}, "false", nullptr},
        {"L:<b>1</b><c>2</c>", "", "hasOwnProperty", {"'1'"}, "true", nullptr},
        {"L:<b><x/></b><c><x/></c>", "", "hasOwnProperty", {"'x'"}, "true", nullptr},
        {"L:<b>1</b><c>2</c>", "", "child", {"i:0"}, "list[2]:1|2", nullptr},
        {"L:<b>1</b><c>2</c>", "", "contains", {"<c>2</c>"}, "true", nullptr},
        {"L:<b>1</b><c>2</c>", "", "copy", {}, "list[2]:<b>1</b>|<c>2</c>", nullptr},
        {"L:<b>1</b><c>2</c>", "", "parent", {}, "undefined", nullptr},
    });
}

// ECMA-357 9.1.1.1 to 9.1.1.3 and 9.2.1.1 to 9.2.1.3: [[Get]], [[Put]] and [[Delete]] of nodes and
// lists by name, attribute name, the any-name and index.
TEST_F(XMLSteps, GetPutAndDeleteOfNodesAndLists) {
    struct R {
        std::string got;
        const char* exp;
    } rows[] = {
        {Put("<a/>", false, "b", false, S("t")), "<a><b>t</b></a>"},
        {Put("<a><b>1</b><c/><b>2</b></a>", false, "b", false, S("t")), "<a><b>t</b><c/></a>"},
        {Put("<a/>", false, "x", true, S("v")), "<a x=\"v\"/>"},
        {Put("<a/>", false, "x", true, NewL("<b>1</b><c>2</c>")), "<a x=\"1 2\"/>"},
        {Put("<a><b/></a>", false, "0", false, S("t")), "#1087 <a><b/></a>"},
        {Put("<a><b/><c/></a>", false, "*", false, S("t")), "<a>t</a>"},
        {Put("<b>1</b><b>2</b>", true, "c", false, S("t")), "#1089 <b>1</b>\n<b>2</b>"},
        {Put("<b>1</b>", true, "c", false, S("t")), "<b>1<c>t</c></b>"},
        {Put("<b>1</b>", true, "3", false, New("<z/>")), "<b>1</b>\n<z/>"},
        {Del("<a><b/><c/><b/></a>", false, "b", false), "true <a><c/></a>"},
        {Del("<a x='1' y='2'/>", false, "x", true), "true <a y=\"2\"/>"},
        {Del("<a x='1' y='2'/>", false, "*", true), "true <a/>"},
        {Del("<a><b/>t</a>", false, "*", false), "true <a/>"},
        // the rule: an index name matches no child, nothing is removed (the language: TypeError)
        {Del("<a><b/></a>", false, "0", false), "true <a><b/></a>"},
        {Del("<b><c/></b><d><c/></d>", true, "c", false), "true <b/>\n<d/>"},
        {Del("<b/><d/>", true, "0", false), "true <d/>"},
        {Del("<b/><d/>", true, "5", false), "true <b/>\n<d/>"},
        {GetP("<b><c>1</c></b><d><c>2</c></d>", true, "c", false), "<c>1</c>\n<c>2</c>"},
        {GetP("<b/><d/>", true, "5", false), "undefined"},
        {GetP("<a><b/></a>", false, "0", false), "<a><b/></a>"},
        {GetP("<a><b/></a>", false, "1", false), "undefined"},
        {GetP("<a x='1'/>", false, "*", true), "1"},
        {GetP("<a><b/>t</a>", false, "*", false), "<b/>\nt"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        EXPECT_EQ(rows[i].got, rows[i].exp) << "row " << i;
}

TEST_F(XMLSteps, QNameAndNamespace) {
    RunRows({
        // 13.3.5.4 QName toString: "uri::name", "*::name" for any namespace
        {"q:u|a", "", "toString", {}, "'u::a'", nullptr},
        {"q:*|a", "", "toString", {}, "'*::a'", nullptr},
        {"q:a", "", "toString", {}, "'a'", nullptr},
        // 13.2.5.3 Namespace toString: its uri
        {"ns:p|u", "", "toString", {}, "'u'", nullptr},
        {"ns:u", "", "valueOf", {}, "'u'", nullptr},
    });
}

} // namespace
