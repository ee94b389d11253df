// The XML that describeType answers: a "type" element with the name, ancestry, interfaces,
// constructor, public members and metadata of a value's traits, read from the traits, their
// slot tables and method tables and, for classes defined in byte code, from their ABC file.
// Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "as3/classes/xml/XMLNode.h"

namespace Rediduduv {
struct AbcTraitInfo;

namespace AS3 {

class AS3Value;
class ClassTraits;
struct SlotInfo;
class Namespace;
class Traits;
class VM;
class VMAbcFile;

// A child element of parent in the public namespace; null when parent is null.
XMLNode* XMLElement(XMLNode* parent, const char* name);
void AddAttribute(XMLNode* element, const char* name, const std::string& value);

class TypeDescriber {
public:
    explicit TypeDescriber(VM& vm) : vm_(vm) {}

    // The "type" element of value.
    std::unique_ptr<XMLNode> Describe(const AS3Value& value);
    // Appends the children of a "type" or "factory" element for traits.
    void DescribeType(XMLNode* element, Traits* traits);
    // One "metadata" element per metadata entry of the trait.
    void DescribeTraitMetadata(XMLNode* parent, VMAbcFile& file, const AbcTraitInfo& trait);
    // The metadata of the trait record at trait (a pointer into file's bytes); nothing without.
    void DescribeMetadataAt(XMLNode* parent, VMAbcFile* file, const void* trait);
    // "uri::local" ("uri.local" when dotted), or local alone for an empty URI.
    static std::string QualifiedName(const Namespace* ns, const std::string& local, bool dotted);

private:
    std::string NameOf(const Traits* traits) const;
    // The qualified name of a class, "*" for none.
    std::string TypeName(const ClassTraits* type) const;
    // The class a multiname index of file names, as TypeName gives it.
    std::string TypeNameOfAbcName(VMAbcFile& file, uint32_t multiname) const;
    // The declared type of a data slot, "*" when it names no class.
    std::string SlotTypeName(Traits* traits, SlotInfo& info);
    void DescribeInterfaces(XMLNode* element, Traits* traits);
    void DescribeConstructor(XMLNode* element, Traits* traits);
    void DescribeMembers(XMLNode* element, Traits* traits);
    void DescribeClassMetadata(XMLNode* element, Traits* traits);
    // The parameters of method (of file) as "parameter" elements; returns its return type.
    std::string DescribeAbcMethod(XMLNode* element, VMAbcFile& file, uint32_t method, bool parameters);

    VM& vm_;
};

} // namespace AS3
} // namespace Rediduduv
