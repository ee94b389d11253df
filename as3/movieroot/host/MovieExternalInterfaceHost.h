// The external-interface side of a movie root: host values for script values (through the movie
// root's conversions, or, without a root, managed through this object), the callback table that
// host invocations consult first, and the movie's log and cached handler. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/system/ExternalInterfaceHost.h"
#include "as3/vm/machine/VMHash.h"
#include "kernel/container/HashTable.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace AS3 {

class MovieRoot;

class MovieExternalInterfaceHost : public ExternalInterfaceHost, public RIr::Value::ObjectInterface {
public:
    // Binds itself to vm; movie may be null (no handler, no log). With a root, values convert
    // through the root into the movie's object interface.
    MovieExternalInterfaceHost(VM& vm, RIr::MovieImpl* movie, MovieRoot* root = nullptr);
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

    // Value::ObjectInterface, for the values made without a root.
    void AddRef(RIr::Value* value, uint64_t payload) override;
    void Release(RIr::Value* value, uint64_t payload) override;
    uint32_t GetObjectType(uint64_t object) const override;
    void ToString(String& out, const RIr::Value& value) const override;

protected:
    virtual Log* GetLog() const;

private:
    using CallbackTable = HashTable<RIr::ASString, AS3Value, ASStringKeyHash, ASStringKeyEqual>;

    VM& vm_;
    RIr::MovieImpl* movie_;
    MovieRoot* root_;
    CallbackTable* callbacks_ = nullptr; // made by the first addCallback
};

} // namespace AS3
} // namespace Rediduduv
