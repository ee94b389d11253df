// Variable lookup and target paths of script-2 movies: a plain name through the scopes (with
// entries, local frames, the target clip, the special "_" names, the global object), and paths
// in slash ("/menu/button:label", "../x"), dot ("_root.menu.button") or mixed syntax walked
// component by component over display objects and objects. Script thread only.
#pragma once

#include <cstdint>

#include "rir/string/ASString.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
} // namespace RIr

namespace AS2 {

class Environment;
class Object;
class ObjectInterface;
class Value;

// One entry of the with stack: a negative tag marks a script object, any other a display object.
struct WithEntry {
    Object* object = nullptr;
    RIr::DisplayObjectBase* displayObject = nullptr;
    int32_t tag = -1;

    // The object's interface, or the display object's script object's; null when missing.
    ObjectInterface* GetObjectInterface() const;
};

// The with stack, innermost last.
struct WithStack {
    const WithEntry* entries = nullptr;
    uint32_t count = 0;
};

// A lookup: the name, and where the answers go (each may be null).
struct GetVarRequest {
    enum Flag : uint32_t {
        kSkipLocals = 1,   // no local frames, nor "arguments", "super" and "this"
        kSkipSpecial = 2,  // no special "_" names
        kNoFailureLog = 4, // a failed lookup logs nothing
    };

    RIr::ASString name;
    Value* value = nullptr;
    const WithStack* withStack = nullptr;
    // The display object the last path component was looked up on.
    RIr::DisplayObjectBase** ownerDisplayObject = nullptr;
    // The object (or display object) the variable was found on.
    Value* ownerValue = nullptr;
    uint32_t flags = 0;

    explicit GetVarRequest(const RIr::ASString& n) : name(n) {}
};

// The answers of FindSpecialTarget.
enum SpecialTarget : int32_t { kNotSpecial = 0, kSpecialResolved = 1, kNoSuchLevel = 2 };

// Looks the name up, walking it as a path when it holds ':', '/' or '.' (the name's entry
// remembers which, so the characters are searched once per name).
bool GetVariable(Environment* env, const GetVarRequest& request);
// Walks a path from the environment's target; true when every component was found.
bool ResolvePath(Environment* env, const GetVarRequest& request);
// One plain name through the scopes.
bool GetVariableRaw(Environment* env, const GetVarRequest& request);
// "_root", "_global" and "_level<n>" into the request's value.
SpecialTarget FindSpecialTarget(Environment* env, const GetVarRequest& request);
// The names' comparison: identity when case-sensitive, else their lower-case twins.
bool IsSameName(RIr::ASStringEntry* builtinName, RIr::ASStringEntry* name, bool caseSensitive);

} // namespace AS2
} // namespace Rediduduv
