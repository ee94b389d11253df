// What values, conversions and multinames need of the machine that owns the objects, until the
// object model implements it: an object's default value, its description, QName parts, the
// standard namespaces, interned namespaces and the typed throw. The machine registers itself
// with its collector, so a value finds it through its object. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class ErrorInfo;
class Namespace;
class StringManager;

// Traits type codes the conversions look at.
inline constexpr uint32_t kTraitsTypeFunction = 10;
inline constexpr uint32_t kTraitsTypeXml = 18;
inline constexpr uint32_t kTraitsTypeXmlList = 19;
inline constexpr uint32_t kTraitsTypeQName = 17;

class VMInterface {
public:
    virtual ~VMInterface() = default;

    virtual StringManager& GetStringManager() = 0;
    // The object's default value for the hint (0 and 1 Number, 2 String, negative none): false
    // with an exception pending.
    virtual bool ToPrimitiveOfObject(GCObject* object, AS3Value& out, int hint) = 0;
    // Makes a TypeError with the info's number and message the pending exception.
    virtual void ThrowTypeError(const ErrorInfo& info) = 0;
    virtual bool IsExceptionPending() const = 0;

    // The object's traits: type code, whether it is a class object, and the traits' name.
    virtual uint32_t GetTraitsTypeCode(GCObject* object) = 0;
    virtual bool IsClassObject(GCObject* object) = 0;
    virtual RIr::ASString GetTraitsName(GCObject* object) = 0;
    // For an instance of QName: its namespace (may be null) and local name.
    virtual bool GetQNameParts(GCObject* object, Namespace** ns, RIr::ASString* localName) = 0;

    virtual Namespace* GetPublicNamespace() = 0;
    // Null while no default XML namespace is set.
    virtual Namespace* GetDefaultXmlNamespace() = 0;
    // The machine's unique namespace of that kind and URI, with a reference for the caller.
    virtual Namespace* MakeInternedNamespace(int32_t kind, const RIr::ASString& uri) = 0;
    virtual void SetDefaultXmlNamespace(Namespace* ns) = 0;
    // Where the machine keeps the default XML namespace, for the interpreter's frame set-up and
    // pop to move it without a call; null when it is kept otherwise.
    virtual GCPtr<Namespace>* GetDefaultXmlNamespaceCell() { return nullptr; }
    // The machine's own part of the scope version (the count of ended traits is added to it):
    // what scope searches found holds while the sum stays. Null when the machine keeps none.
    virtual const uint64_t* GetScopeVersionCell() const { return nullptr; }
    // E4X equality when x or y is an XML or XMLList object: 0 not decided, 1 equal, 2 unequal;
    // ok false when a conversion raised.
    virtual int XmlEquals(const AS3Value& x, const AS3Value& y, bool& ok) {
        (void)x;
        (void)y;
        ok = true;
        return 0;
    }
    // x + y when both are XML or XMLList objects: a new XMLList into result (true with an error
    // pending when it could not be made).
    virtual bool XmlAdd(AS3Value& result, const AS3Value& x, const AS3Value& y) {
        (void)result;
        (void)x;
        (void)y;
        return false;
    }
};

} // namespace AS3
} // namespace Rediduduv
