// Calls into a played script-2 fixture movie as script would make them: names interned in the
// movie's pool, methods read from an object (or the global object) and invoked with the
// arguments pushed on an environment's stack.
#pragma once

#include <string>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

class AS2MovieCalls {
public:
    explicit AS2MovieCalls(GlobalContext* global = nullptr) : global_(global) {}
    void SetGlobal(GlobalContext* global) { global_ = global; }

    RIr::ASString Name(const char* text) const { return global_->CreateString(text); }
    Value Str(const char* text) const { return Value::String(Name(text).GetEntry()); }
    static Value Clip(RIr::DisplayObjectBase* object) {
        Value v;
        v.SetCharacter(object);
        return v;
    }
    std::string Text(Environment& env, const Value& v) const { return v.ToString(&env).ToCStr(); }

    // The member name of holder (the global object when null) called with this = holder (none
    // for the global object); undefined when there is no such member.
    Value Call(Environment& env, Object* holder, const char* name, std::vector<Value> args = {}) const {
        Object* global = global_->GetGlobalObject();
        if (!holder)
            holder = global;
        Value fn;
        if (!holder->GetMember(&env, Name(name), &fn))
            return Value();
        for (size_t i = args.size(); i-- > 0;)
            env.Push(args[i]);
        Value result;
        auto count = int32_t(args.size());
        fn.Invoke(&result, holder == global ? nullptr : holder, &env, count,
                  count ? env.GetStack().GetTopIndex() : 0);
        env.Drop(uint32_t(count));
        return result;
    }
    // The constructor (or object) of a built-in class, built on first use.
    Object* Class(const char* name) const {
        Value v;
        global_->ResolveClass(Name(name).GetEntry());
        global_->GetGlobalObject()->GetMemberRaw(global_->GetBuildContext(), Name(name), &v);
        return v.ToObject(nullptr);
    }
    // new name(args...) as an object value.
    Value New(Environment& env, const char* name, std::vector<Value> args = {}) const {
        for (size_t i = args.size(); i-- > 0;)
            env.Push(args[i]);
        Value v;
        Object* made =
            env.ConstructObjectByName(global_->GetGlobalObject(), Name(name), int32_t(args.size()), -1);
        env.Drop(uint32_t(args.size()));
        if (made) {
            v.SetObject(made);
            ReleaseObject(made);
        }
        return v;
    }

private:
    GlobalContext* global_;
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
