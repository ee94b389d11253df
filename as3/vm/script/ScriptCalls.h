// Calls of byte code from every side of the machine: function objects of method bodies, entries
// of script method tables (plain, closures and super calls), and the objects the byte code
// creates (function objects with their scope, class objects, activation and catch scopes).
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class Interpreter;
class Traits;
struct ScriptEntry;
class VM;
class VMAbcFile;
struct CallFrame;

// Makes function objects of method bodies run on the machine's interpreter.
void InstallScriptCallers();

// The traits in traits' chain that defined method-table entry index (an override's own traits,
// else the ancestor it came from), with its method index; null when the entry is no script
// method.
Traits* FindScriptMethodOwner(Traits* traits, int32_t index, uint32_t& methodIndex);

// The call entry of method-table entry index of traits when it is a script method whose class
// object exists (its scope is known): made on first use and kept by the traits' table; null
// otherwise.
ScriptEntry* GetMethodCallEntry(Traits* traits, int32_t index);

// Pushes the frame of method-table entry index of traits with receiver as this; the result goes
// to result when the frame returns. False with an error pending on the machine.
bool PushScriptMethod(VM& vm, Traits* traits, int32_t index, const AS3Value& receiver, AS3Value* result,
                      uint32_t argc, const AS3Value* argv);
// Pushes and runs entry index of traits' own table (a super call reaches the base's method,
// not an override) to its end.
bool CallScriptMethodAt(VM& vm, Traits* traits, int32_t index, const AS3Value& receiver, AS3Value& result,
                        uint32_t argc, const AS3Value* argv);
// Pushes and runs method (an index of the file of owner, the traits that defined it) with
// receiver as this, to its end.
bool CallScriptMethodIndex(VM& vm, Traits* owner, uint32_t method, const AS3Value& receiver, AS3Value& result,
                           uint32_t argc, const AS3Value* argv);
// Calls a method-table value (kVTableIndex with self, or a method-table closure) or a
// method-index value that names its traits, to its end.
bool CallScriptMethodValue(VM& vm, const AS3Value& function, const AS3Value& self, AS3Value& result,
                           uint32_t argc, AS3Value* argv);

// newfunction: a function of method methodIndex of the frame's file over the frame's saved
// scope and the scope stack [scopeBase, scopeTop]. False with an error pending on the machine.
bool MakeScriptFunction(VM& vm, CallFrame& frame, uint32_t methodIndex, const AS3Value* scopeBase,
                        const AS3Value* scopeTop, AS3Value& out);
// newclass: the class object of class classIndex of the frame's file (made once, its static
// initialiser run) under the same chain.
bool MakeScriptClass(VM& vm, CallFrame& frame, uint32_t classIndex, const AS3Value* scopeBase,
                     const AS3Value* scopeTop, AS3Value& out);
// newactivation (the frame's body) and newcatch (handler index of the frame's body).
bool MakeActivationObject(VM& vm, CallFrame& frame, AS3Value& out);
bool MakeCatchObject(VM& vm, CallFrame& frame, uint32_t handler, AS3Value& out);

// Takes the classes of file that are registered in its domain out again.
void UnregisterScriptClasses(VMAbcFile& file);

} // namespace AS3
} // namespace Rediduduv
