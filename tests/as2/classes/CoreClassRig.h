// A rig with the core classes registered: construction by class name, wrapper objects of
// primitives, arrays from lists, and element and message readers for the class tests.
#pragma once

#include <clocale>
#include <initializer_list>
#include <string>
#include <vector>

#include "as2/classes/CoreClasses.h"
#include "as2/object/ArrayObject.h"
#include "as2/support/AS2Rig.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

// The collation of locale-aware comparisons fixed to "C" for a test, so that results never
// depend on the machine's locale.
class CollationFixed {
public:
    CollationFixed() {
        const char* current = std::setlocale(LC_COLLATE, nullptr);
        saved_ = current ? current : "C";
        std::setlocale(LC_COLLATE, "C");
    }
    ~CollationFixed() { std::setlocale(LC_COLLATE, saved_.c_str()); }

private:
    std::string saved_;
};

struct CoreRig : Rig {
    explicit CoreRig(uint8_t version = 7) : Rig(version) { RegisterCoreClasses(&global); }

    // new name(args...): an object value holding the instance (undefined when none was made).
    Value New(const char* name, std::vector<Value> args = {}) {
        for (size_t i = args.size(); i-- > 0;)
            env.Push(args[i]);
        Object* made =
            env.ConstructObjectByName(global.GetGlobalObject(), Name(name), int32_t(args.size()), -1);
        env.Drop(uint32_t(args.size()));
        Value v;
        if (made) {
            v.SetObject(made);
            ReleaseObject(made);
        }
        return v;
    }
    // The global member (a class built on first use answers its constructor or object).
    Value Global(const char* name) {
        global.ResolveClass(Name(name).GetEntry());
        return Get(global.GetGlobalObject(), name);
    }
    // An Array holding the values (a value Hole() leaves a hole).
    Value List(std::initializer_list<Value> values) {
        Value a = New("Array");
        auto* array = static_cast<ArrayObject*>(a.GetObject());
        for (const Value& v : values) {
            if (v.GetKind() == Value::kUnset)
                array->PushBackHole();
            else
                array->PushBack(v);
        }
        return a;
    }
    static Value Hole() { return Value::Unset(); }
    static Value Int(int32_t i) { return Value::Integer(i); }

    // The text of a value (ToString).
    std::string Text(const Value& v) { return v.ToString(&env).GetEntry()->ToCStr(); }
    // An array's elements by their texts, "-" for a hole, joined by commas; "<no array>" else.
    std::string Elements(const Value& v) {
        Object* o = v.ToObject(&env);
        if (!o || o->GetObjectType() != ObjectType::kArray)
            return "<no array>";
        auto* a = static_cast<ArrayObject*>(o);
        std::string s;
        for (int32_t i = 0; i < a->GetLength(); ++i) {
            if (i)
                s += ',';
            const Value* e = a->GetElement(i);
            s += e ? Text(*e) : "-";
        }
        return s;
    }
    // The texts of every message logged so far.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& m : Messages())
            texts.push_back(m.text);
        return texts;
    }
    bool Logged(const std::string& text) {
        for (const auto& m : Messages()) {
            if (m.text == text)
                return true;
        }
        return false;
    }
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
