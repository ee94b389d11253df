// LoadVars: decode, toString, the byte counts and load through the movie root's queue.
#include "as2/classes/load/LoadVarsClass.h"

#include <string>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/GlobalFunctions.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Prototype.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/LoadRequests.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace LoadVarsNatives {

// Implements the script class LoadVars, whose variables are ordinary members of the object. Decode
// fills them from URL-encoded text, and ToStringMethod writes them back by visiting the members
// with a PairWriter. Load only queues a request with the movie root; when that load ends,
// NotifyVariablesLoaded stores the byte counts and calls the object's onLoad. The byte counts are
// shared between these steps and the two getters.
constexpr int32_t kLoadVarsClassId = 31;

LoadVarsObject* ThisLoadVars(const FnCall& call) {
    return static_cast<LoadVarsObject*>(call.CheckThisPtr(ObjectType::kLoadVars, "LoadVars"));
}

// Checks this before logging, so a call on another kind of object does not produce the message.
// The text goes through "%s" so that it is never read as a format itself.
void NotImplemented(const FnCall& call, const char* text) {
    if (!ThisLoadVars(call))
        return;
    if (Log* log = call.GetLog())
        Log::LogMessage(log, &kLogTypeScriptError, "%s", text);
}

void AddRequestHeader(const FnCall& call) {
    NotImplemented(call, "LoadVars.addRequestHeader is not implemented.");
}

void Send(const FnCall& call) {
    NotImplemented(call, "LoadVars.send is not implemented.");
}

void SendAndLoad(const FnCall& call) {
    NotImplemented(call, "LoadVars.sendAndLoad is not implemented.");
}

void Decode(const FnCall& call) {
    if (call.argCount < 1)
        return;
    LoadVarsObject* self = ThisLoadVars(call);
    if (!self)
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    // Unescaped before the split: an escaped '&' or '=' separates like a plain one.
    std::string plain;
    UnescapeUrlText(text.ToCStr(), text.GetSize(), &plain);
    // The pairs are written onto self as members. The size is passed along, so the end of the text
    // does not depend on a terminator.
    DecodeVariables(call.env, self, plain.data(), plain.size());
}

// The pointer to member picks which count to read, so both getters share the same check of this.
void ByteCount(const FnCall& call, double LoadVarsObject::*field) {
    if (LoadVarsObject* self = ThisLoadVars(call))
        SetByteCountResult(call.result, self->*field);
}

void GetBytesLoaded(const FnCall& call) {
    ByteCount(call, &LoadVarsObject::bytesLoaded);
}

void GetBytesTotal(const FnCall& call) {
    ByteCount(call, &LoadVarsObject::bytesTotal);
}

void Load(const FnCall& call) {
    if (call.argCount < 1) {
        call.result->SetBoolean(false);
        return;
    }
    LoadVarsObject* self = ThisLoadVars(call);
    if (!self)
        return;
    RIr::ASString url = call.Arg(0)->ToString(call.env);
    // The loaded count goes to 0 as soon as a load is asked for, while the total keeps its earlier
    // value until a load succeeds.
    self->bytesLoaded = 0;
    RIr::DisplayObjectBase* target = call.env->GetTarget();
    // The root is reached through the movie of the environment's target; without a target there is
    // no queue to put the request in.
    MovieRoot* root = target ? MovieRoot::FromMovie(target->GetMovie()) : nullptr;
    if (root) {
        auto* request = new LoadRequest(String(url.ToCStr(), url.GetSize()), LoadRequest::kKindVariables,
                                        LoadRequest::kMethodNone);
        if (request) {
            // Names this object as the receiver of the variables. It is set before queueing, so
            // the request is complete when the root gets it; nothing here deletes the request
            // afterwards.
            request->variablesTarget.SetObject(self);
            root->QueueRequest(request);
        }
    }
    // True says only that a url was given on a LoadVars object. How the load went is told later,
    // by the argument of onLoad.
    call.result->SetBoolean(true);
}

// Each visit appends one escaped "name=value&", so members a = 1 and b = 2 leave "a=1&b=2&". The
// last '&' is the caller's to remove.
class PairWriter final : public MemberVisitor {
public:
    explicit PairWriter(Environment* env) : env_(env) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override {
        (void)flags;
        EscapeUrlText(name.ToCStr(), name.GetSize(), &text);
        text += '=';
        RIr::ASString s = value.ToString(env_);
        EscapeUrlText(s.ToCStr(), s.GetSize(), &text);
        text += '&';
    }
    std::string text;

private:
    Environment* env_;
};

void ToStringMethod(const FnCall& call) {
    LoadVarsObject* self = ThisLoadVars(call);
    if (!self)
        return;
    PairWriter writer(call.env);
    self->VisitMembers(call.env->GetStringContext(), &writer, 0, nullptr);
    // An object with no visited members leaves the text empty, and pop_back on an empty string is
    // undefined.
    if (!writer.text.empty())
        writer.text.pop_back();
    call.result->SetString(
        call.env->GetGlobalContext()->CreateString(writer.text.data(), writer.text.size()).GetEntry());
}

const MethodEntry kLoadVarsMethods[] = {
    {"addRequestHeader", AddRequestHeader},
    {"decode", Decode},
    {"getBytesLoaded", GetBytesLoaded},
    {"getBytesTotal", GetBytesTotal},
    {"load", Load},
    {"send", Send},
    {"sendAndLoad", SendAndLoad},
    {"toString", ToStringMethod},
    {nullptr, nullptr},
};

// There is nothing to set up: both counts start at -1 in the object itself, and the variables come
// with decode or load.
void LoadVarsConstructor(const FnCall&) {}

Object* CreateLoadVars(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) LoadVarsObject(global->GetCollector());
}

FunctionRef BuildLoadVarsClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<LoadVarsObject>>(
        global, {kLoadVarsClassId, LoadVarsConstructor, CreateLoadVars, kLoadVarsMethods});
}

} // namespace LoadVarsNatives

void NotifyVariablesLoaded(Environment* env, Object* object, bool success, int32_t byteCount) {
    if (!env || !object)
        return;
    if (object->GetObjectType() == ObjectType::kLoadVars && success) {
        auto* vars = static_cast<LoadVarsObject*>(object);
        // Both counts are stored before onLoad runs, so a handler that asks for them sees the
        // finished load. After a failure they stay as they were.
        vars->bytesLoaded = byteCount;
        vars->bytesTotal = byteCount;
    }
    Value method;
    // An object without onLoad is left alone from here on; its counts have already been updated.
    if (!object->GetMember(env, env->GetGlobalContext()->CreateString("onLoad"), &method))
        return;
    FunctionRef fn = method.ToFunction(env);
    const Value arg = Value::Boolean(success);
    Value result;
    // The handler runs with the loaded object as this and gets success as its one argument. Its
    // own result is ignored.
    CallFunction(env, fn, object->GetInterface(), &arg, 1, &result, "onLoad");
}

// Only the name and the builder are handed over here; BuildLoadVarsClass makes the class later, on
// first use.
bool RegisterLoadVarsClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("LoadVars"),
                                        LoadVarsNatives::BuildLoadVarsClass);
}

} // namespace AS2
} // namespace Rediduduv
