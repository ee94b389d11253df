// The external-interface side of a movie root: host values for script values (managed through
// this object, which holds a reference for each), the callback table that host invocations
// consult first, and the movie's log and cached handler. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/system/ExternalInterfaceHost.h"
#include "as3/vm/machine/VMHash.h"
#include "kernel/HashTable.h"
#include "rir/Value.h"

namespace Rediduduv {
namespace AS3 {

class MovieExternalInterfaceHost : public ExternalInterfaceHost, public RIr::Value::ObjectInterface {
public:
    // Binds itself to vm; movie may be null (no handler, no log).
    MovieExternalInterfaceHost(VM& vm, RIr::MovieImpl* movie);
    ~MovieExternalInterfaceHost() override;

    RIr::MovieImpl* GetMovie() const override { return movie_; }
    RIr::ExternalInterface* GetExternalInterfaceHandler() const override;
    void ToRIrValue(const AS3Value& value, RIr::Value& out) override;
    void ToAS3Value(const RIr::Value& value, AS3Value& out) override;
    void AddExternalCallback(const RIr::ASString& name, const AS3Value& function) override;
    void LogWarning(const char* text) override;
    void OutputWarning(const char* text) override;

    // The stored function of name, or null when the table is absent or has none.
    const AS3Value* FindExternalCallback(const char* name);
    // The host's call of a registered callback: false when no callback has that exact name (the
    // caller then resolves the name as a path) or when the function raised (logged, cleared).
    bool InvokeCallback(const char* name, RIr::Value* result, const RIr::Value* args, uint32_t argCount);

    // Value::ObjectInterface.
    void ObjectAddRef(RIr::Value* value, uint64_t payload) override;
    void ObjectRelease(RIr::Value* value, uint64_t payload) override;
    void ToString(String& out, const RIr::Value& value) const override;
    bool GetWorldMatrix(uint64_t payload, Render::Matrix2x4* out) const override;

protected:
    virtual Log* GetLog() const;

private:
    using CallbackTable = HashTable<RIr::ASString, AS3Value, ASStringKeyHash, ASStringKeyEqual>;

    VM& vm_;
    RIr::MovieImpl* movie_;
    CallbackTable* callbacks_ = nullptr; // made by the first addCallback
};

} // namespace AS3
} // namespace Rediduduv
