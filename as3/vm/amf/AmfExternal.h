// Calls an IExternalizable object's readExternal or writeExternal with the stream object, the
// one step the AMF3 reader and writer share for such objects. Game thread only.
#pragma once

namespace Rediduduv {
namespace AS3 {

class AS3Object;
class VM;

// object.<method>(stream); ReferenceError 1069 when the object has no such method. True when it
// ran and no exception is pending afterwards.
bool CallExternalMethod(VM& vm, AS3Object* object, const char* method, AS3Object* stream);

} // namespace AS3
} // namespace Rediduduv
