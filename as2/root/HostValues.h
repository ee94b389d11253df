// Script-2 values handed to the host: the movie's object interface that counts the objects,
// strings and display-object handles managed host values hold, and the wide-text copy a wide
// string value points into. Game thread only.
#pragma once

#include <cstdint>

#include "rir/script/Value.h"

namespace Rediduduv {
namespace AS2 {

class Environment;
class MovieRoot;
class Value;

class HostObjectInterface final : public RIr::Value::ObjectInterface {
public:
    explicit HostObjectInterface(MovieRoot* root) : root_(root) {}
    ~HostObjectInterface() override;

    // By the value's type: objects and arrays (an AS2::Object), strings (the interned entry),
    // wide strings (the copy in aux), display objects (their handle).
    void AddRef(RIr::Value* value, uint64_t payload) override;
    void Release(RIr::Value* value, uint64_t payload) override;
    uint32_t GetObjectType(uint64_t object) const override;
    void ToString(String& out, const RIr::Value& value) const override;

private:
    MovieRoot* root_;
};

// A script value as a host value (MovieRoot::ToHostValue with the movie's interface given):
// the type out asks for by its conversion request, else the value's own. Strings, wide
// strings, objects, arrays and display objects are managed through objects (orphaned
// without one).
void ToHostValue(Environment* env, RIr::Value::ObjectInterface* objects, const Value& v, RIr::Value* out);
// An object, array or display object managed through objects as a script value; false for
// any other host value.
bool FromHostObject(RIr::Value::ObjectInterface* objects, const RIr::Value& in, Value* out);

} // namespace AS2
} // namespace Rediduduv
