// The played fixture movie for the text classes: a movie of a chosen SWF version (with extra
// definition tags), an environment on level 0 and helpers to read members and call methods.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

class TextClassRig {
public:
    // False (with the load log in the failure) when the movie could not be played.
    bool Play(uint8_t version, const MovieWriter& extraTags = MovieWriter(), bool extensions = false) {
        if (!m.Play(host, version, extraTags))
            return false;
        calls.SetGlobal(m.root->GetGlobalContext());
        m.root->GetGlobalContext()->SetExtensionsEnabled(extensions);
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), version, m.level0);
        env->SetActionLog(host.log.Get());
        return true;
    }

    GlobalContext* Global() const { return m.root->GetGlobalContext(); }
    Value Str(const char* text) const { return calls.Str(text); }
    Value Member(Object* object, const char* name) const {
        Value v;
        object->GetMember(env.get(), calls.Name(name), &v);
        return v;
    }
    std::string Text(const Value& v) const { return calls.Text(*env, v); }
    void Set(Object* object, const char* name, const Value& v) const {
        object->SetMember(env.get(), calls.Name(name), v, 0);
    }
    Value On(const Value& self, const char* method, std::vector<Value> args = {}) const {
        return calls.Call(*env, self.GetObject(), method, std::move(args));
    }
    Value New(const char* name, std::vector<Value> args = {}) const {
        return calls.New(*env, name, std::move(args));
    }
    // The enumerated member names of an object, in visiting order.
    std::vector<std::string> Names(Object* object) const {
        struct Collect : MemberVisitor {
            std::vector<std::string> names;
            void Visit(const RIr::ASString& name, const Value&, uint8_t) override {
                names.push_back(name.ToCStr());
            }
        } collect;
        object->VisitMembers(env->GetStringContext(), &collect, 0, nullptr);
        return collect.names;
    }
    // The script errors and messages logged so far.
    std::string LogText() const { return host.LogText(); }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
