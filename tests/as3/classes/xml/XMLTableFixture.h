// Table tests of the XML classes: values written as short specs ("'text'", "<a/>", "ns:p|u" ...)
// and results shown as short texts, so one row of a table is one call with its expected answer
// and the tree it leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLList.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace Test {

class XMLTableFixture : public ToplevelFixture {
public:
    XMLTableFixture() {
        vm->GetXmlClassSettings() = AS3::VM::XmlClassSettings();
        vm->GetXmlClassSettings().prettyPrinting = false;
    }

    // A value from its spec:
    //   u, null, true, false           undefined, null, Booleans
    //   i:3, n:1.5                     int, Number
    //   'text'                         a String
    //   <...>                          new XML(spec)
    //   x:text                         new XML("text") (a text node)
    //   L:text                         new XMLList("text")
    //   ns:uri, ns:p|uri               new Namespace(uri), new Namespace(p, uri)
    //   q:name, q:uri|name, q:*|name   new QName(name), new QName(uri, name), new QName(null, name)
    //   qn:p|uri|name                  new QName(new Namespace(p, uri), name)
    //   obj                            a plain Object
    // In a row's arguments, at:path is the node at that path below the receiver's root.
    AS3::AS3Value V(std::string_view spec) {
        using AS3::AS3Value;
        if (spec == "u")
            return AS3Value();
        if (spec == "null") {
            AS3Value v;
            v.SetNull();
            return v;
        }
        if (spec == "true" || spec == "false")
            return AS3Value(spec == "true");
        if (spec.size() >= 2 && spec.front() == '\'' && spec.back() == '\'')
            return Str(spec.substr(1, spec.size() - 2));
        if (spec.substr(0, 2) == "i:")
            return AS3Value(int32_t(std::stoi(std::string(spec.substr(2)))));
        if (spec.substr(0, 2) == "n:")
            return AS3Value(std::stod(std::string(spec.substr(2))));
        if (spec.front() == '<')
            return Construct("XML", {Str(spec)});
        if (spec.substr(0, 2) == "x:")
            return Construct("XML", {Str(spec.substr(2))});
        if (spec.substr(0, 2) == "L:")
            return Construct("XMLList", {Str(spec.substr(2))});
        if (spec == "obj")
            return Construct("Object", {});
        if (spec.substr(0, 3) == "qn:") {
            // qn:p|uri|name: a QName whose namespace is new Namespace(p, uri).
            std::string_view rest = spec.substr(3);
            size_t first = rest.find('|'), second = rest.find('|', first + 1);
            AS3Value ns = Construct(
                "Namespace", {Str(rest.substr(0, first)), Str(rest.substr(first + 1, second - first - 1))});
            return Construct("QName", {ns, Str(rest.substr(second + 1))});
        }
        const bool ns = spec.substr(0, 3) == "ns:";
        if (ns || spec.substr(0, 2) == "q:") {
            std::string_view rest = spec.substr(ns ? 3 : 2);
            size_t bar = rest.find('|');
            std::vector<AS3Value> args;
            if (bar == std::string_view::npos) {
                args.push_back(Str(rest));
            } else {
                std::string_view first = rest.substr(0, bar);
                AS3Value a = Str(first);
                if (!ns && first == "*")
                    a.SetNull();
                args.push_back(a);
                args.push_back(Str(rest.substr(bar + 1)));
            }
            return Construct(ns ? "Namespace" : "QName", args);
        }
        ADD_FAILURE() << "bad value spec " << spec;
        return AS3Value();
    }

    AS3::AS3Value Str(std::string_view text) {
        return AS3::AS3Value(strings.CreateFromChars(text.data(), text.size()));
    }

    // A value as a short text: 'string', numbers, true/false, undefined, null, <xml/> (its
    // toXMLString), list[n]:item|item, ns(prefix,uri) with u for an undefined prefix,
    // q(uri::name), [a,b] for arrays.
    std::string Show(const AS3::AS3Value& v) {
        using namespace AS3;
        if (v.IsUndefined())
            return "undefined";
        if (v.IsNull())
            return "null";
        if (v.GetKind() == AS3Value::kBoolean)
            return v.AsBool() ? "true" : "false";
        if (v.IsString())
            return "'" + Text(v) + "'";
        if (v.IsNumeric()) {
            RIr::ASString s = strings.GetEmptyString();
            v.ToString(s);
            return std::string(s.ToCStr(), s.GetSize());
        }
        if (v.GetKind() == AS3Value::kNamespace) {
            Namespace* ns = v.AsNamespace();
            const AS3Value& p = ns->GetPrefix();
            std::string prefix = p.IsUndefined() ? "u" : p.IsString() && !p.IsNull() ? Text(p) : Show(p);
            return "ns(" + prefix + "," + std::string(ns->GetUri().ToCStr(), ns->GetUri().GetSize()) + ")";
        }
        if (XML::FromValue(v))
            return Xml(v);
        if (XMLList* l = XMLList::FromValue(v)) {
            std::string out = "list[" + std::to_string(l->GetLength()) + "]:";
            for (size_t i = 0; i < l->GetLength(); ++i)
                out += (i ? "|" : "") + Xml(AS3Value(l->GetItem(i)));
            return out;
        }
        if (QNameInstance* q = AsQName(v))
            return "q(" + std::string(q->ToText().ToCStr(), q->ToText().GetSize()) + ")";
        if (v.IsObject() && v.AsObject() && ClassName(v) == "Array") {
            std::string out = "[";
            uint32_t n = 0;
            Get(v, "length").ToUInt32(n);
            for (uint32_t i = 0; i < n; ++i)
                out += (i ? "," : "") + Show(Get(v, std::to_string(i).c_str()));
            return out + "]";
        }
        return "<object>";
    }

    std::string ClassName(const AS3::AS3Value& v) {
        auto* o = static_cast<AS3::AS3Object*>(v.AsObject());
        const RIr::ASString& n = o->GetTraits()->GetName();
        return std::string(n.ToCStr(), n.GetSize());
    }

    // toXMLString of a node (the writer's text of any kind, with the settings in force).
    std::string Xml(const AS3::AS3Value& x) {
        std::string out;
        if (AS3::XML* node = AS3::XML::FromValue(x))
            node->AppendXMLString(*vm, out);
        return out;
    }

    // The node a path selects below root: "" the root, "2" child 2, "1/0" child 0 of child 1,
    // "@a" the attribute a, "1/@a" an attribute of child 1.
    AS3::AS3Value At(const AS3::AS3Value& root, std::string_view path) {
        AS3::XML* x = AS3::XML::FromValue(root);
        while (x && !path.empty()) {
            size_t slash = path.find('/');
            std::string_view step = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            AS3::XML* next = nullptr;
            if (step.front() == '@') {
                for (size_t i = 0; i < x->GetAttributeCount(); ++i)
                    if (x->GetAttribute(i)->GetLocalName() == step.substr(1))
                        next = x->GetAttribute(i);
            } else {
                size_t i = size_t(std::stoul(std::string(step)));
                next = i < x->GetChildCount() ? x->GetChild(i) : nullptr;
            }
            x = next;
        }
        EXPECT_TRUE(x) << "no node at the path";
        return AS3::AS3Value(x);
    }

    // The id of the pending error (0 without one), which is cleared.
    int32_t TakeErrorId() {
        if (!vm->IsExceptionPending())
            return 0;
        AS3::AS3Value e = vm->GetPendingException();
        vm->ClearException();
        double id = 0;
        Get(e, "errorID").ToNumber(id);
        return int32_t(id);
    }
    // The class name and id of the pending error ("TypeError 1117"), cleared; "" without one.
    std::string TakeError() {
        if (!vm->IsExceptionPending())
            return "";
        AS3::AS3Value e = vm->GetPendingException();
        std::string name = e.IsObject() && e.AsObject() ? ClassName(e) : "?";
        return name + " " + std::to_string(TakeErrorId());
    }

    // One call of a table: the receiver (a value's text, or a path below that value's root), the
    // method, its arguments (value texts), and the expected result ("this" for the receiver
    // itself, "!TypeError 1117" for an error) and tree afterwards (the root's toXMLString; null:
    // not checked).
    struct Row {
        const char* receiver;
        const char* path;
        const char* method;
        std::vector<const char*> args;
        const char* result;
        const char* after;
    };

    void RunRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::string where = std::string(row.receiver) + " " + row.path + " ." + row.method;
            AS3::AS3Value root = V(row.receiver);
            ASSERT_FALSE(vm->IsExceptionPending()) << where << ": " << TakeError();
            AS3::AS3Value self = *row.path ? At(root, row.path) : root;
            std::vector<AS3::AS3Value> args;
            for (const char* a : row.args)
                args.push_back(std::string_view(a).substr(0, 3) == "at:" ? At(root, a + 3) : V(a));
            ASSERT_FALSE(vm->IsExceptionPending()) << where << ": " << TakeError();
            AS3::AS3Value result = Call(self, row.method, args);
            std::string error = TakeError();
            std::string expected = row.result;
            if (expected[0] == '!') {
                EXPECT_EQ(error, expected.substr(1)) << where;
            } else {
                EXPECT_EQ(error, "") << where;
                if (expected == "this") {
                    EXPECT_TRUE(result.IsObject() && result.AsObject() == self.AsObject())
                        << where << ": " << Show(result);
                } else {
                    EXPECT_EQ(Show(result), expected) << where;
                }
            }
            if (row.after) {
                EXPECT_EQ(Show(root), row.after) << where;
            }
        }
    }
};

} // namespace Test
} // namespace Rediduduv
