// Member walks the built-in classes share: the byte count of shared-object data and the
// variable text of LoadVars. Both see own enumerable members (an Array's elements after them).
#pragma once

#include <cstdint>

#include "as2/object/Object.h"
#include "as2/table/NameTables.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS2 {

// Names and values as shared-object data counts them: numbers 4 bytes, strings their bytes,
// nested objects their own members. Each object is counted once, so data holding itself ends.
class SharedObjectSizeVisitor : public MemberVisitor {
public:
    explicit SharedObjectSizeVisitor(Environment* env);
    ~SharedObjectSizeVisitor() override;

    // Counts the members of data (once).
    void VisitObject(Object* data);
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override;
    uint64_t GetSize() const { return size_; }

private:
    Environment* env_;
    uint64_t size_ = 0;
    ObjectPointerMap seen_;
};

// "name=value&" per member, both escaped byte by byte; the caller drops the last "&".
class LoadVarsEncodeVisitor : public MemberVisitor {
public:
    explicit LoadVarsEncodeVisitor(Environment* env) : env_(env) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override;
    const String& GetText() const { return text_; }

private:
    Environment* env_;
    String text_;
};

} // namespace AS2
} // namespace Rediduduv
