// Where a script-2 call runs: the target display object (may be null), the string context, the
// value stack that carries arguments, the message paths, the "valueOf" nesting counter and the
// depth of native calls under way. Script thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "as2/call/ValueStack.h"
#include "as2/context/StringContext.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
class DisplayObjectMovie;
class MovieRoot;
} // namespace RIr

namespace AS2 {

class GlobalContext;
class LocalFrame;
class Object;
class ScriptLogSink;
class Value;
struct FunctionRef;

class Environment {
public:
    // Calls nested deeper than this (natives calling functions that call natives) are not made.
    static constexpr uint32_t kMaxCallDepth = 200;

    Environment(GlobalContext* global, uint8_t version, RIr::DisplayObjectBase* target = nullptr);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const StringContext& GetStringContext() const { return st_; }
    GlobalContext* GetGlobalContext() const { return st_.global; }
    uint8_t GetVersion() const { return st_.version; }
    ValueStack& GetStack() { return stack_; }

    RIr::DisplayObjectBase* GetTarget() const { return target_; }
    void SetTarget(RIr::DisplayObjectBase* target) { target_ = target; }
    // The target's movie and its script root; null without a target.
    RIr::DisplayObjectMovie* GetMovie() const;
    RIr::MovieRoot* GetMovieRoot() const;
    Log* GetTargetLog() const;

    // Messages go to the sink when there is one, else to the action log, else to the target's log.
    void SetLogSink(ScriptLogSink* sink) { sink_ = sink; }
    void SetActionLog(Log* log) { actionLog_ = log; }

    // Pushes a copy; false (the stack as it was) when no page can be had.
    bool Push(const Value& value) { return stack_.Push(value); }
    void Drop(uint32_t count) { stack_.Drop(count); }

    // Whether script warnings are wanted: always through a sink or an action log, else when the
    // target reports action errors.
    bool WantsScriptMessages() const;

    // Script error 0x34000 and warning 0x24000 (the warning only when the target wants script
    // messages), error 0x31000 through the target's log, action warning 0x6000 only for a movie
    // with verbose actions, script output 0x4000.
    void LogScriptError(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    void LogScriptWarning(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    void LogError(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    void LogActionWarning(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    void LogScriptOutput(const char* format, ...) RD_PRINTF_FORMAT(2, 3);

    // --- the new operator ---
    // A new instance of the constructor's class with one count for the caller, or null: the
    // creating function (the prototype's "constructor" when it is a function) makes it (a plain
    // object for functions that are no class), the prototype is linked, "__constructor__" set
    // hidden and undeletable, the constructor run with the argCount arguments from
    // firstArgIndex down (a negative index: the top of the stack). new Object(x) with a
    // primitive or an object answers the wrapper or the object itself.
    Object* ConstructObject(const FunctionRef& ctor, int32_t argCount, int32_t firstArgIndex);
    // The same with the constructor read from scope's member name; null without a message when
    // the member is no function.
    Object* ConstructObjectByName(Object* scope, const RIr::ASString& name, int32_t argCount,
                                  int32_t firstArgIndex);
    // The Boolean, String or Number object of the value depth places below the top of the
    // stack (an object value, one count held by out); undefined for other kinds.
    void PrimitiveToObject(Value* out, uint32_t depth);
    // The same for a value not on the stack: it is pushed for the constructor and dropped.
    void PrimitiveValueToObject(Value* out, const Value& value);

    // --- local frames: the top one belongs to the running function ---
    // The environment holds a count of each frame on its stack.
    void PushLocalFrame(LocalFrame* frame);
    void PopLocalFrame();
    LocalFrame* GetTopLocalFrame() const { return topFrame_; }
    // A local variable along the scope chain from the top frame ("arguments" and "super" only
    // in the top frame); null when none. The pointer lives until the next store.
    Value* FindLocal(const RIr::ASString& name);
    // Stores into the top frame; false without a frame or when the table cannot make room.
    bool SetLocal(const RIr::ASString& name, const Value& value);

    // Nested "valueOf" calls under way (conversions stop at 255).
    uint16_t valueOfNesting = 0;

    // The call depth guard of FunctionObject::Call.
    uint32_t GetCallDepth() const { return callDepth_; }
    bool EnterCall() {
        if (callDepth_ >= kMaxCallDepth)
            return false;
        ++callDepth_;
        return true;
    }
    void LeaveCall() { --callDepth_; }

    // InstanceOf's walk through interfaces: each interface prototype is entered once per
    // outermost walk, so interfaces implementing each other in a ring end.
    class InterfaceWalk {
    public:
        explicit InterfaceWalk(Environment* env) : env_(env) {
            if (env_ && env_->walkDepth_++ == 0)
                env_->walkCount_ = 0;
        }
        ~InterfaceWalk() {
            if (env_)
                --env_->walkDepth_;
        }

    private:
        Environment* env_;
    };
    // False when the interface was entered already in this walk (or the walk is too long).
    bool EnterInterface(const void* prototype) {
        for (uint32_t i = 0; i < walkCount_; ++i) {
            if (walk_[i] == prototype)
                return false;
        }
        if (walkCount_ == kMaxWalk)
            return false;
        walk_[walkCount_++] = prototype;
        return true;
    }

private:
    static constexpr uint32_t kMaxWalk = 64;
    void Send(uint32_t type, bool viaScriptPaths, const char* format, va_list args);

    StringContext st_;
    RIr::DisplayObjectBase* target_;
    ValueStack stack_;
    ScriptLogSink* sink_ = nullptr;
    Ptr<Log> actionLog_;
    uint32_t callDepth_ = 0;
    LocalFrame* topFrame_ = nullptr;
    uint32_t walkDepth_ = 0;
    uint32_t walkCount_ = 0;
    const void* walk_[kMaxWalk];
};

} // namespace AS2
} // namespace Rediduduv
