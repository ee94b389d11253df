// The Vector classes: the generic Vector, the four start-up specialisations (int, uint, Number,
// String) and Vector.<T> classes made on demand for other element classes. A vector keeps its
// elements in a typed block; index reads and writes check bounds and coerce to the element
// class; length changes are refused while the vector is fixed. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

class VM;

enum class VectorKind : uint8_t { kInt, kUInt, kDouble, kString, kObject };

class VectorInstanceTraits : public InstanceTraits {
public:
    // A start-up specialisation.
    VectorInstanceTraits(VM& vm, const NativeClassDesc& desc, VectorKind kind, ClassTraits* elementClass);
    // Vector.<T> for another element class (counted).
    VectorInstanceTraits(VM& vm, const RIr::ASString& name, Namespace* ns, Traits* parent,
                         ClassTraits* elementClass);
    ~VectorInstanceTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    bool MakeInstance(AS3Value& out) override;
    // new Vector.<T>(length = 0, fixed = false).
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;

    VectorKind GetVectorKind() const { return kind_; }
    ClassTraits* GetElementClass() const { return elementClass_.Get(); }

private:
    VectorKind kind_;
    GCPtr<ClassTraits> elementClass_;
};

class VectorInstance : public Instance {
public:
    explicit VectorInstance(InstanceTraits* traits) : Instance(traits) {}

    // The vector a value holds, or null.
    static VectorInstance* FromValue(const AS3Value& value);

    VectorInstanceTraits* GetVectorTraits() const {
        return static_cast<VectorInstanceTraits*>(traits_.Get());
    }
    VectorKind GetVectorKind() const { return GetVectorTraits()->GetVectorKind(); }
    ClassTraits* GetElementClass() const { return GetVectorTraits()->GetElementClass(); }

    bool IsFixed() const { return fixed_; }
    void SetFixed(bool fixed) { fixed_ = fixed; }
    // True when not fixed; else RangeError 1126.
    bool CheckNotFixed();

    virtual uint32_t GetLength() const = 0;
    // Element index (below the length) as a value of the element's kind.
    virtual void GetAt(uint32_t index, AS3Value& out) const = 0;
    // Refused (RangeError 1126) while fixed; new places hold the element default.
    virtual bool SetLength(uint32_t n) = 0;
    // v[i] = x: RangeError 1125 past the length (or at it while fixed), TypeError 1034 for a value
    // the element class refuses.
    virtual bool SetAt(uint32_t index, const AS3Value& value) = 0;
    // delete v[i]: false past the length; no fixed check.
    virtual bool RemoveAt(uint32_t index) = 0;
    // Appends an element converted to the element class; TypeError 1034 when refused.
    virtual bool Append(const AS3Value& value) = 0;

    // Read-only accessors of native code: each answers the value and stores it in out.
    uint32_t GetLengthOut(uint32_t& out) const { return out = GetLength(); }
    bool GetFixedOut(bool& out) const { return out = fixed_; }

    // v[i]: a negative index leaves out alone; RangeError 1125 at or past the length.
    bool GetValueAt(uint64_t index, AS3Value& out);

    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool GetDynamicValueAt(uint32_t position, AS3Value& out) override;
    // Places below the length only: the rest (an append, a range error) takes the name path.
    bool GetIndexedElement(uint32_t index, AS3Value& out) override;
    bool SetIndexedElement(uint32_t index, const AS3Value& value) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;
    bool DeleteProperty(const Multiname& mn) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;

protected:
    bool IndexOfName(const Multiname& mn, uint32_t& index) const;

    bool fixed_ = false;
};

// Reads or fills a Vector.<uint> element by element from position 0: reads past the length give
// 0, writes at the length append.
class VectorUIntCursor {
public:
    explicit VectorUIntCursor(VectorInstance* target) : target_(target) {}
    uint32_t GetLength() const { return target_ ? target_->GetLength() : 0; }
    uint32_t Read();
    bool Write(uint32_t value);

private:
    GCPtr<VectorInstance> target_;
    uint32_t position_ = 0;
};

// Vector classes called as functions convert their argument (an Array or any vector).
class VectorClass : public Class {
public:
    explicit VectorClass(ClassTraits* traits) : Class(traits) {}
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
};

// The generic Vector: only a type argument makes a class of it, so new Vector() raises TypeError
// 1007.
class GenericVectorClass : public Class {
public:
    explicit GenericVectorClass(ClassTraits* traits) : Class(traits) {}
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
};

// The native record of the generic Vector and of the start-up specialisations (the machine's
// builtin table loads them).
extern const NativeClassDesc kVectorClassDesc;
extern const NativeClassDesc kVectorIntClassDesc;
extern const NativeClassDesc kVectorUIntClassDesc;
extern const NativeClassDesc kVectorDoubleClassDesc;
extern const NativeClassDesc kVectorStringClassDesc;
ClassTraits* MakeVectorClass(VM& vm, const NativeClassDesc& desc);
// Whether desc is the length getter of a vector class: a call site that finds it in a vector's
// table asks the vector for its length at once.
bool IsVectorLengthGetter(const NativeMethodDesc* desc);

// Whether o is a vector (the class objects share the type codes and are not).
inline bool IsVectorObject(const AS3Object* o) {
    const Traits* t = o->GetTraits();
    return t->GetTypeCode() >= kTypeVectorInt && t->GetTypeCode() <= kTypeVectorObject && !t->IsClassTraits();
}

// Vector.<x>: the class traits for the type argument (null and undefined stand for Object).
// TypeError 1128 for another argument count, 1107 for an argument that is no class; null then.
ClassTraits* ApplyVectorTypeArgument(VM& vm, uint32_t argc, const AS3Value* argv);
// The class of Vector.<T> for the element class T (Object for "*"): the specialisations for
// int, uint, Number and String, else the instantiated class; null when memory ran out.
ClassTraits* VectorClassOfElement(VM& vm, ClassTraits* element);
// The class of Vector.<T> for an element class other than int, uint, Number and String, made and
// registered on first use; null when memory ran out.
ClassTraits* InstantiateVectorClass(VM& vm, ClassTraits* elementClass);
// A new empty vector of the class whose instance traits are given; null when memory ran out.
VectorInstance* NewVector(InstanceTraits* traits, AS3Value& out);

} // namespace AS3
} // namespace Rediduduv
