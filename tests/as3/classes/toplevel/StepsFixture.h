// Table tests of the language's algorithms, one row per step: each row runs a call and compares
// what it answers, written as text, with the value worked from the algorithm by hand.
#pragma once

#include <functional>
#include <string>

#include "as3/vm/object/Traits.h"
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

namespace Rediduduv {
namespace Test {

class StepsFixture : public ToplevelFixture {
public:
    // "#id" for an error left pending, "-0" for negative zero, "[a|b]" for an array (holes and
    // undefined as "<undefined>"), otherwise the value's text.
    std::string Show(const AS3::AS3Value& v) {
        if (vm->IsExceptionPending())
            return "#" + std::to_string(TakeError());
        if (v.IsUndefined())
            return "undefined";
        if (v.IsNull())
            return "null";
        double d = 0;
        if (v.IsNumeric() && v.ToNumber(d) && d == 0 && std::signbit(d))
            return "-0";
        if (v.IsObject() && v.AsObject() &&
            static_cast<AS3::AS3Object*>(v.AsObject())->GetTraits()->GetTypeCode() == AS3::kTypeArray) {
            std::string out = "[";
            const std::vector<std::string> e = Elements(v);
            for (size_t i = 0; i < e.size(); ++i)
                out += (i ? "|" : "") + e[i];
            return out + "]";
        }
        RIr::ASString s = strings.GetEmptyString();
        if (!v.ToString(s))
            return "#" + std::to_string(TakeError());
        return std::string(s.ToCStr(), s.GetSize());
    }
    AS3::AS3Value Re(const char* source, const char* flags = "") {
        return Construct("RegExp", {S(source), S(flags)});
    }
    // A dynamic property of o holding 1.
    void Own(const AS3::AS3Value& o, const char* name) {
        static_cast<AS3::AS3Object*>(o.AsObject())->SetDynamicProperty(Str(name), I(1), 0);
    }
    // Class.prototype.name called on self, whatever self is.
    AS3::AS3Value ProtoCall(const char* cls, const char* name, AS3::AS3Value self,
                            std::vector<AS3::AS3Value> args) {
        AS3::AS3Value f = Get(Get(ClassValue(cls), "prototype"), name), out;
        vm->CallFunction(f, self, out, uint32_t(args.size()), args.data());
        return out;
    }
    AS3::AS3Value Math(const char* name, std::vector<AS3::AS3Value> args) {
        return Call(ClassValue("Math"), name, std::move(args));
    }

    struct Row {
        const char* step;
        std::function<AS3::AS3Value(StepsFixture&)> run;
        const char* expected;
    };
    void Check(const std::vector<Row>& rows) {
        for (const Row& r : rows)
            EXPECT_EQ(Show(r.run(*this)), r.expected) << r.step;
    }
};

} // namespace Test
} // namespace Rediduduv
