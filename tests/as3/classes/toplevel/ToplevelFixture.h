// A machine with the top-level classes and global functions, and helpers that call a method of
// a value, a global or package function, or a class by name, and collect the trace output.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "support/script/VMFixture.h"

namespace Rediduduv {
namespace Test {

// Gives tests short calls into a running machine and records what it prints. Get, Set and Call
// look a name up with FindPropertyBinding, under the mode that fits the use, and then work through
// the PropRef it fills. Global is Call on the global object; Construct and CallClass start from
// the class object that ClassValue finds. A script error is not thrown in C++: it stays pending on
// the machine until the test takes it.
class ToplevelFixture : public VMFixture {
public:
    // The sink receives this as its context, so the fixture must stay at the same address while
    // the machine can still print.
    ToplevelFixture() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<ToplevelFixture*>(context);
                self->output.emplace_back(text, length);
                self->outputKinds.push_back(kind);
            },
            this);
    }

    AS3::AS3Value S(const char* text) { return AS3::AS3Value(Str(text)); }
    static AS3::AS3Value N(double d) { return AS3::AS3Value(d); }
    static AS3::AS3Value I(int32_t i) { return AS3::AS3Value(i); }

    // The property name of value, as a read (getters run).
    AS3::AS3Value Get(const AS3::AS3Value& value, const char* name, AS3::Namespace* ns = nullptr) {
        AS3::PropRef ref;
        vm->FindPropertyBinding(value, Name(name, ns), AS3::AS3Object::kModeGet, ref);
        AS3::AS3Value out;
        EXPECT_TRUE(ref.IsFound()) << name;
        if (ref.IsFound())
            ref.GetValue(*vm, out, false);
        return out;
    }
    void Set(const AS3::AS3Value& value, const char* name, const AS3::AS3Value& v) {
        AS3::PropRef ref;
        vm->FindPropertyBinding(value, Name(name), AS3::AS3Object::kModeSet, ref);
        // ASSERT_TRUE returns from the function, which works only because Set returns void. Get
        // and Call return a value, so they use EXPECT_TRUE and test the binding again.
        ASSERT_TRUE(ref.IsFound()) << name;
        ref.SetValue(*vm, v);
    }
    // Calls the method name of value; the result, or undefined with the error left for
    // TakeError.
    AS3::AS3Value Call(const AS3::AS3Value& self, const char* name, std::vector<AS3::AS3Value> args = {},
                       AS3::Namespace* ns = nullptr) {
        AS3::PropRef ref;
        vm->FindPropertyBinding(self, Name(name, ns), AS3::AS3Object::kModeCall, ref);
        AS3::AS3Value fn, out;
        EXPECT_TRUE(ref.IsFound()) << name;
        // Reading the function can itself fail, for instance in a getter that raises; the call is
        // then skipped and the answer stays undefined.
        if (!ref.IsFound() || !ref.GetValue(*vm, fn, true))
            return out;
        vm->CallFunction(fn, self, out, uint32_t(args.size()), args.data());
        return out;
    }
    AS3::AS3Value Global(const char* name, std::vector<AS3::AS3Value> args = {},
                         const char* package = nullptr) {
        return Call(vm->GetGlobalValue(), name, std::move(args), package ? Ns(0, package) : nullptr);
    }
    AS3::AS3Value ClassValue(const char* name, const char* package = "") {
        AS3::Multiname mn = Name(name, Ns(0, package));
        AS3::ClassTraits* ct = vm->GetClassTraits(mn, vm->GetSystemDomain());
        EXPECT_TRUE(ct) << name;
        // The class object that scripts see is the constructor held by the instance traits, not
        // the ClassTraits found by name. An unknown class fails the test and gives null.
        return AS3::AS3Value(ct ? static_cast<AS3::GCObject*>(ct->GetInstanceTraits()->GetConstructor())
                                : nullptr);
    }
    AS3::AS3Value Construct(const char* name, std::vector<AS3::AS3Value> args) {
        AS3::AS3Value k = ClassValue(name), out;
        static_cast<AS3::AS3Object*>(k.AsObject())->Construct(out, uint32_t(args.size()), args.data());
        return out;
    }
    // Calls the class as a function with an undefined receiver, where Construct makes a new
    // instance.
    AS3::AS3Value CallClass(const char* name, std::vector<AS3::AS3Value> args) {
        AS3::AS3Value k = ClassValue(name), out;
        static_cast<AS3::AS3Object*>(k.AsObject())
            ->Call(AS3::AS3Value(), out, uint32_t(args.size()), args.data());
        return out;
    }

    std::string Text(const AS3::AS3Value& v) {
        // A wrong kind becomes a marker text, so the caller's comparison fails and its message
        // names the kind.
        if (!v.IsString())
            return "<not a string: kind " + std::to_string(int(v.GetKind())) + ">";
        RIr::ASString s = strings.GetEmptyString();
        v.AsString(s);
        return std::string(s.ToCStr(), s.GetSize());
    }
    double Number(const AS3::AS3Value& v) {
        // Starting from NAN means a value of the wrong kind equals no expected number.
        double d = NAN;
        EXPECT_TRUE(v.IsNumeric()) << "kind " << int(v.GetKind());
        if (v.IsNumeric())
            v.ToNumber(d);
        return d;
    }
    // The elements of an array answer as texts ("<undefined>" for undefined).
    std::vector<std::string> Elements(const AS3::AS3Value& array) {
        std::vector<std::string> out;
        if (!array.IsObject() || !array.AsObject())
            return {"<not an array>"};
        uint32_t n = 0;
        Get(array, "length").ToUInt32(n);
        for (uint32_t i = 0; i < n; ++i) {
            AS3::AS3Value e = Get(array, std::to_string(i).c_str());
            // Elements are not converted: one that is neither a text nor undefined appears as the
            // marker from Text.
            out.push_back(e.IsUndefined() ? "<undefined>" : Text(e));
        }
        return out;
    }

    // Both lists grow together in the sink, so entry i of each belongs to the same piece of
    // output.
    std::vector<std::string> output;
    std::vector<uint32_t> outputKinds;
};

} // namespace Test
} // namespace Rediduduv
