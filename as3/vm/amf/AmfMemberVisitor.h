// The AMF3 writer's member visitors: the walk over an object's sealed members hands each slot to
// a visitor (count, name, value), the walks over an Array's parts each element (sparse, dense).
// A visit answers false to stop its walk. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class AmfWriter;
class AS3Object;
struct SlotInfo;

class AmfSlotVisitor {
public:
    virtual ~AmfSlotVisitor() = default;
    virtual bool Visit(SlotInfo& slot, int64_t index) = 0;
};

class AmfElementVisitor {
public:
    virtual ~AmfElementVisitor() = default;
    virtual bool Visit(uint64_t index, const AS3Value& value) = 0;
};

// Counts the sealed members for the traits header.
class AmfCountVisitor : public AmfSlotVisitor {
public:
    bool Visit(SlotInfo&, int64_t) override {
        ++count;
        return true;
    }
    uint32_t count = 0;
};

// Writes each sealed member's serialised name.
class AmfNameVisitor : public AmfSlotVisitor {
public:
    explicit AmfNameVisitor(AmfWriter& writer) : writer_(writer) {}
    bool Visit(SlotInfo& slot, int64_t index) override;

private:
    AmfWriter& writer_;
};

// Reads each sealed member from the object (getters run) and writes its value.
class AmfValueVisitor : public AmfSlotVisitor {
public:
    AmfValueVisitor(AmfWriter& writer, AS3Object* object) : writer_(writer), object_(object) {}
    bool Visit(SlotInfo& slot, int64_t index) override;

private:
    AmfWriter& writer_;
    AS3Object* object_;
};

// Elements past the dense part: the index in unsigned decimal, then the value; functions left out.
class AmfSparseVisitor : public AmfElementVisitor {
public:
    explicit AmfSparseVisitor(AmfWriter& writer) : writer_(writer) {}
    bool Visit(uint64_t index, const AS3Value& value) override;

private:
    AmfWriter& writer_;
};

// Dense elements in order; a function keeps its place as undefined.
class AmfDenseVisitor : public AmfElementVisitor {
public:
    explicit AmfDenseVisitor(AmfWriter& writer) : writer_(writer) {}
    bool Visit(uint64_t index, const AS3Value& value) override;

private:
    AmfWriter& writer_;
};

} // namespace AS3
} // namespace Rediduduv
