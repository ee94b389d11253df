// Member walks the built-in classes share: the byte count of shared-object data, its writing to
// the host's store, and the variable text of LoadVars. All see own enumerable members (an
// Array's elements after them).
#pragma once

#include <cstdint>

#include "as2/object/Object.h"
#include "as2/object/SharedObjectReader.h"
#include "as2/table/NameTables.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS2 {

// Objects nested deeper than this in shared-object data are neither counted nor written: the
// walks recurse once per level.
constexpr uint32_t kMaxSharedDataDepth = 256;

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
    uint32_t depth_ = 0;
    ObjectPointerMap seen_;
};

// Hands each member to the writer as a typed text, nested objects and arrays between their
// open and close calls. Each object is written once, under the first name met, so data holding
// itself ends. The caller adds BeginData and EndData around the walk.
class SharedObjectWriteVisitor : public MemberVisitor {
public:
    SharedObjectWriteVisitor(Environment* env, SharedObjectReader* writer);
    ~SharedObjectWriteVisitor() override;

    // Writes the members of data (data itself is the open container); nothing without a writer.
    void VisitObject(Object* data);
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override;

private:
    // False when object was written already (or cannot be recorded).
    bool MarkSeen(Object* object);

    Environment* env_;
    SharedObjectReader* writer_;
    uint32_t depth_ = 0;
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
