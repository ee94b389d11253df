// The local frame of a running script function: its variables (named by the version rule), the
// frame of the enclosing function (the scope chain), where its arguments lie on the value stack,
// the callee and caller, and the object "super" starts from. Collectable: functions made inside
// the call capture it. Script thread only.
#pragma once

#include <cstdint>

#include "as2/object/Object.h"
#include "as2/table/NameTables.h"

namespace Rediduduv {
namespace AS2 {

class LocalFrame : public Object {
public:
    // Count 1; holds enclosing (may be null). Argument i of the call lies at firstArgIndex - i.
    LocalFrame(CycleCollector* collector, LocalFrame* enclosing, int32_t argCount, uint32_t firstArgIndex);
    ~LocalFrame() override;

    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override;

    // The variable in this frame alone; null when absent. The pointer lives until the next store.
    Value* FindVariable(const StringContext& st, const RIr::ASString& name);
    // Stores (or assigns) a variable of this frame; false when the table cannot make room.
    bool SetVariable(const StringContext& st, const RIr::ASString& name, const Value& value);

    LocalFrame* GetEnclosing() const { return static_cast<LocalFrame*>(enclosing_); }
    int32_t GetArgCount() const { return argCount_; }
    uint32_t GetFirstArgIndex() const { return firstArgIndex_; }
    const Value& GetCallee() const { return callee_; }
    const Value& GetCaller() const { return caller_; }
    void SetCallee(const Value& callee) { callee_ = callee; }
    void SetCaller(const Value& caller) { caller_ = caller; }
    Object* GetSuperSource() const { return superSource_; }
    void SetSuperSource(Object* source) { AssignObjectRef(&superSource_, source); }

    // The environment's stack of running frames (the frame called before this one).
    LocalFrame* GetBelow() const { return below_; }
    void SetBelow(LocalFrame* below) { below_ = below; }

private:
    LocalVariableTable variables_;
    Object* enclosing_;           // a LocalFrame
    LocalFrame* below_ = nullptr; // counted by the environment, not by this frame
    int32_t argCount_;
    uint32_t firstArgIndex_;
    Value callee_;
    Value caller_;
    Object* superSource_ = nullptr;
};

} // namespace AS2
} // namespace Rediduduv
