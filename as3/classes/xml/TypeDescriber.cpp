// The describeType XML: the "type" element and its children from traits, slot and method tables
// and the ABC records of script classes.
#include "as3/classes/xml/TypeDescriber.h"

#include <string_view>
#include <unordered_set>

#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/ScriptClass.h"

namespace Rediduduv {
namespace AS3 {

// Builds a tree of XMLNode elements that describes the type of a value. Describe makes the root
// with its attributes, then DescribeType appends ancestry, interfaces, constructor, members and
// metadata in that order, and for a class object runs again for the instance traits under
// "factory". The slot table tells which names exist and of what kind, the method table which
// method a name is bound to, and the ABC bytes the parameters, declared types and metadata. A type
// that can't be read or resolved comes out as "*". The element helpers return or accept null, so
// their calls can be nested without checks.
XMLNode* XMLElement(XMLNode* parent, const char* name) {
    if (!parent)
        return nullptr;
    auto node = std::make_unique<XMLNode>(XMLNode::kElement);
    node->SetLocalName(name);
    return parent->AppendChild(std::move(node));
}

void AddAttribute(XMLNode* element, const char* name, const std::string& value) {
    if (!element)
        return;
    auto attr = std::make_unique<XMLNode>(XMLNode::kAttribute);
    attr->SetLocalName(name);
    attr->SetValue(value);
    element->AppendAttribute(std::move(attr));
}

namespace {

const char* Bool(bool b) {
    return b ? "true" : "false";
}

// The length is passed along, so a NUL inside the string doesn't cut the copy short.
std::string Text(const RIr::ASString& s) {
    return std::string(s.ToCStr(), s.GetSize());
}

std::string Decimal(uint32_t v) {
    return std::to_string(v);
}

// The pointer comparison is the quick case; a different Namespace object still counts as public
// when its kind and URI equal those of the public one. A null namespace is not public.
bool IsPublicName(const Namespace* ns, const Namespace* publicNs) {
    return ns &&
           (ns == publicNs || (ns->GetKind() == publicNs->GetKind() && ns->GetUri() == publicNs->GetUri()));
}

// The ABC file of traits defined by byte code, or null.
VMAbcFile* AbcFileOf(const Traits* traits) {
    // The flag has to be tested first, because it is what justifies the cast to VMAbcFile below.
    if (!traits || !(traits->GetFlags() & Traits::kFlagAbc))
        return nullptr;
    return static_cast<VMAbcFile*>(traits->GetAbcFile());
}

// The script class traits behind instance or class traits of a script class, or null.
ScriptClassTraits* ScriptClassOf(Traits* traits) {
    ClassTraits* ct = nullptr;
    // Class traits are used as they are, while instance traits lead to their class through the
    // constructor object. Traits without a constructor object leave ct null and give null below.
    if (traits->IsClassTraits()) {
        ct = static_cast<ClassTraits*>(traits);
    } else if (Class* klass = traits->GetConstructor()) {
        ct = klass->GetClassTraits();
    }
    // The cast to ScriptClassTraits holds only for traits that come from byte code, so native
    // classes end here.
    if (!ct || !(ct->GetFlags() & Traits::kFlagAbc) || !AbcFileOf(ct))
        return nullptr;
    return static_cast<ScriptClassTraits*>(ct);
}

} // namespace

// With the URI "flash.display" and the local name "Sprite" this gives "flash.display::Sprite", or
// "flash.display.Sprite" when dotted.
std::string TypeDescriber::QualifiedName(const Namespace* ns, const std::string& local, bool dotted) {
    if (!ns || ns->GetUri().IsEmpty())
        return local;
    return Text(ns->GetUri()) + (dotted ? "." : "::") + local;
}

std::string TypeDescriber::NameOf(const Traits* traits) const {
    return traits ? Text(traits->GetQualifiedName(false)) : "*";
}

std::string TypeDescriber::TypeName(const ClassTraits* type) const {
    return type ? Text(type->GetQualifiedName(false)) : "*";
}

std::string TypeDescriber::TypeNameOfAbcName(VMAbcFile& file, uint32_t multiname) const {
    const AbcConstPool& pool = file.GetAbcFile()->constPool;
    // Index 0 is the any-name of the ABC format and has no pool entry to read. The upper bound
    // keeps a bad index from reading past the pool.
    if (multiname == 0 || multiname >= pool.multinames.GetSize())
        return "*";
    Multiname mn = Multiname::FromAbcMultiname(file, pool.multinames[multiname]);
    if (mn.IsAnyName())
        return "*";
    ClassTraits* ct = vm_.GetClassTraits(mn, file.GetAppDomain());
    // The lookup may leave an exception pending. It is dropped here so that a type that doesn't
    // resolve shows as "*" and the description goes on.
    if (vm_.IsExceptionPending())
        vm_.ClearException();
    return TypeName(ct);
}

std::unique_ptr<XMLNode> TypeDescriber::Describe(const AS3Value& value) {
    auto type = std::make_unique<XMLNode>(XMLNode::kElement);
    type->SetLocalName("type");
    // Null and undefined have no traits to walk, so they get fixed attributes and no children.
    if (value.IsNullOrUndefined()) {
        AddAttribute(type.get(), "name", value.IsUndefined() ? "void" : "null");
        AddAttribute(type.get(), "isDynamic", "false");
        AddAttribute(type.get(), "isFinal", "true");
        AddAttribute(type.get(), "isStatic", "false");
        return type;
    }
    Traits* traits = vm_.GetValueNameTraits(value);
    // Without traits the bare "type" element is returned, with no attributes at all.
    if (!traits)
        return type;
    bool isClass = traits->IsClassTraits();
    AddAttribute(type.get(), "name", NameOf(traits));
    // A class object has Class as its base whatever the class itself extends; the real parent
    // class shows in the ancestry of the factory. Traits without a parent get no "base" attribute.
    if (isClass)
        AddAttribute(type.get(), "base", "Class");
    else if (traits->GetParent())
        AddAttribute(type.get(), "base", NameOf(traits->GetParent()));
    AddAttribute(type.get(), "isDynamic", Bool(traits->IsDynamic()));
    AddAttribute(type.get(), "isFinal", Bool(traits->IsFinal()));
    AddAttribute(type.get(), "isStatic", Bool(isClass));
    DescribeType(type.get(), traits);
    return type;
}

void TypeDescriber::DescribeType(XMLNode* element, Traits* traits) {
    bool isClass = traits->IsClassTraits();
    // Ancestry, nearest first; a class object's chain starts at Class.
    if (isClass) {
        // Class, then its ancestors: Object at least.
        bool object = false;
        for (Traits* t = vm_.GetBuiltinInstanceTraits(VM::kClassClass); t; t = t->GetParent()) {
            AddAttribute(XMLElement(element, "extendsClass"), "type", NameOf(t));
            // Overwritten at each level, so after the loop it tells whether the last ancestor was
            // Object. It stays false when the loop never ran, and Object is then added below.
            object = t == vm_.GetObjectInstanceTraits();
        }
        if (!object)
            AddAttribute(XMLElement(element, "extendsClass"), "type", NameOf(vm_.GetObjectInstanceTraits()));
    } else {
        for (Traits* t = traits->GetParent(); t; t = t->GetParent())
            AddAttribute(XMLElement(element, "extendsClass"), "type", NameOf(t));
        DescribeInterfaces(element, traits);
        DescribeConstructor(element, traits);
    }
    DescribeMembers(element, traits);
    if (isClass) {
        // The recursion goes one level deep: it passes instance traits, and those take the other
        // branch and write no factory of their own.
        if (InstanceTraits* it = static_cast<ClassTraits*>(traits)->GetInstanceTraits()) {
            XMLNode* factory = XMLElement(element, "factory");
            AddAttribute(factory, "type", NameOf(it));
            DescribeType(factory, it);
        }
    }
    // ScriptClassOf maps class traits and instance traits to the same script class, so class
    // metadata can appear both under the class object's element and under its factory.
    DescribeClassMetadata(element, traits);
}

void TypeDescriber::DescribeInterfaces(XMLNode* element, Traits* traits) {
    // Keyed by local name. The walk starts at the traits themselves, so when a name comes up again
    // at a parent level, the entry from the nearest level stays.
    std::unordered_set<std::string> listed;
    auto add = [&](const std::string& qualified, const std::string& local) {
        if (listed.insert(local).second)
            AddAttribute(XMLElement(element, "implementsInterface"), "type", qualified);
    };
    for (Traits* level = traits; level; level = level->GetParent()) {
        // These levels are passed over before the cast to InstanceTraits below; their parents are
        // still visited.
        if (level->IsClassTraits() || level->GetTypeCode() == kTypeVectorObject)
            continue;
        auto* it = static_cast<InstanceTraits*>(level);
        // Byte code classes list interfaces as multinames that have to be looked up, native
        // classes as descriptors that already hold the names.
        if (VMAbcFile* file = AbcFileOf(it)) {
            for (const Multiname& mn : it->GetInterfaces()) {
                ClassTraits* ct = vm_.GetClassTraits(mn, file->GetAppDomain());
                if (vm_.IsExceptionPending())
                    vm_.ClearException();
                if (ct && ct->GetInstanceTraits()) {
                    add(TypeName(ct), Text(ct->GetInstanceTraits()->GetName()));
                } else if (mn.GetName().IsString()) {
                    // An interface that doesn't resolve is still listed, under its local name
                    // alone.
                    RIr::ASString local = vm_.GetStringManager().GetEmptyString();
                    mn.GetName().AsString(local);
                    add(Text(local), Text(local));
                }
            }
        } else if (const NativeClassDesc* desc = it->GetClassDesc()) {
            // The interface array ends with a null pointer. A descriptor without a type or without
            // an array runs the loop zero times.
            for (const NativeTypeDesc* const* i = desc->type ? desc->type->interfaces : nullptr; i && *i;
                 ++i) {
                std::string local = (*i)->name ? (*i)->name : "";
                std::string package = (*i)->package ? (*i)->package : "";
                add(package.empty() ? local : package + "::" + local, local);
            }
        }
    }
}

std::string TypeDescriber::DescribeAbcMethod(XMLNode* element, VMAbcFile& file, uint32_t method,
                                             bool parameters) {
    AbcFile* abc = file.GetAbcFile();
    // Callers may pass an index straight from a method value, so the range is tested here and a
    // bad one answers "*" without touching element.
    if (method >= abc->methodInfos.GetSize())
        return "*";
    AbcCursor c = abc->CursorAt(abc->methodInfos[method]);
    AbcMethodInfo info;
    if (!DecodeMethodInfo(c, info))
        return "*";
    if (parameters) {
        AbcCursor p = abc->CursorAt(info.paramTypesPosition);
        // Optional parameters come last. With 5 parameters and 2 options, required is 3, so the
        // entries with index 4 and 5 are optional. An option count above the parameter count gives
        // 0 instead of wrapping around.
        uint32_t required = info.paramCount > info.optionCount ? info.paramCount - info.optionCount : 0;
        for (uint32_t i = 0; i < info.paramCount && !p.HasFailed(); ++i) {
            XMLNode* param = XMLElement(element, "parameter");
            AddAttribute(param, "index", Decimal(i + 1));
            // The read moves the cursor to the next parameter type, so it has to happen exactly
            // once per round.
            AddAttribute(param, "type", TypeNameOfAbcName(file, p.ReadU30()));
            AddAttribute(param, "optional", Bool(i >= required));
        }
    }
    return TypeNameOfAbcName(file, info.returnType);
}

void TypeDescriber::DescribeConstructor(XMLNode* element, Traits* traits) {
    VMAbcFile* file = AbcFileOf(traits);
    // Activation traits are ruled out before the cast to ScriptInstanceTraits below.
    if (!file || traits->GetTypeCode() == kTypeActivation)
        return;
    int32_t body = static_cast<ScriptInstanceTraits*>(traits)->GetConstructorBody();
    AbcFile* abc = file->GetAbcFile();
    // A negative body index means no method; the largest uint32_t then fails the size test on the
    // next line.
    uint32_t method = body >= 0 ? abc->GetBodyMethodIndex(uint32_t(body)) : 0xFFFFFFFFu;
    // A constructor without parameters gets no element.
    if (method >= abc->methodInfos.GetSize() || abc->GetMethodParamCount(method) == 0)
        return;
    XMLNode* constructor = XMLElement(element, "constructor");
    DescribeAbcMethod(constructor, *file, method, true);
}

void TypeDescriber::DescribeMembers(XMLNode* element, Traits* traits) {
    Namespace* publicNs = vm_.GetPublicNamespace();
    SlotTable& slots = traits->GetSlots();
    VTable* vtable = traits->GetVTable();
    std::unordered_set<const void*> seen;
    // The table is walked from its end, so of several entries with one name the last wins. The
    // index is signed so that the loop can end below 0, also for an empty table.
    for (int64_t i = slots.GetEnd() - 1; i >= 0; --i) {
        SlotEntry& entry = slots.GetEntry(i);
        SlotInfo& info = entry.info;
        // The order of the two tests matters: a name that isn't public must not enter seen, or it
        // would hide a public entry of the same name further down.
        if (!IsPublicName(info.ns.Get(), publicNs) || !seen.insert(entry.name.GetEntry()).second)
            continue;
        uint32_t kind = info.GetBindingKind();
        std::string uri = info.ns ? Text(info.ns->GetUri()) : "";
        if (IsDataBinding(kind)) {
            XMLNode* member = XMLElement(element, info.IsConst() ? "constant" : "variable");
            AddAttribute(member, "name", Text(entry.name));
            std::string type = SlotTypeName(traits, info);
            // An untyped data member has no "type" attribute, whereas methods and accessors below
            // write "*".
            if (type != "*")
                AddAttribute(member, "type", type);
            if (!uri.empty())
                AddAttribute(member, "uri", uri);
            DescribeMetadataAt(member, static_cast<VMAbcFile*>(info.file.Get()), info.trait);
            continue;
        }
        // Other binding kinds are not described, and without a method table there is nothing to
        // look the member up in.
        if (kind < kBindMethod || kind > kBindGetSet || !vtable)
            continue;
        bool method = kind == kBindMethod;
        XMLNode* member = XMLElement(element, method ? "method" : "accessor");
        AddAttribute(member, "name", Text(entry.name));
        if (!method)
            AddAttribute(member, "access",
                         kind == kBindGetter   ? "readonly"
                         : kind == kBindSetter ? "writeonly"
                                               : "readwrite");
        if (!uri.empty())
            AddAttribute(member, "uri", uri);
        // The getter (or the method) describes the member; a lone setter its parameter.
        // The raw entry: a script method's index with the traits that defined it, or a thunk.
        int64_t at = int64_t(info.valueIndex) + (kind == kBindSetter ? 1 : 0);
        AS3Value bound;
        // With valueIndex 7, a method, a getter or a getter and setter pair reads entry 7 and a
        // lone setter entry 8. When the index is out of range, bound keeps its default value and
        // the member takes the native branch.
        if (info.valueIndex >= 0 && size_t(at) < vtable->GetSize())
            bound = (*vtable)[size_t(at)];
        const char* typeAttribute = method ? "returnType" : "type";
        if (bound.GetKind() == AS3Value::kMethodIndex) {
            auto* declarer = static_cast<Traits*>(bound.GetMethodTraits());
            // The declarer's file goes with the method index, since an inherited method may come
            // from another file than these traits. The slot's own file is the fallback.
            VMAbcFile* file = AbcFileOf(declarer);
            if (!file)
                file = static_cast<VMAbcFile*>(info.file.Get());
            std::string type = "*";
            if (file) {
                // A throwaway element: a setter's type is that of its first parameter, so its
                // parameters are written here and the "type" attribute is read back from the first
                // child.
                XMLNode scratch(XMLNode::kElement);
                if (kind == kBindSetter) {
                    DescribeAbcMethod(&scratch, *file, bound.AsMethodIndex(), true);
                    for (size_t a = 0;
                         scratch.GetChildCount() > 0 && a < scratch.GetChild(0)->GetAttributeCount(); ++a) {
                        if (scratch.GetChild(0)->GetAttribute(a)->GetLocalName() == "type")
                            type = scratch.GetChild(0)->GetAttribute(a)->GetValue();
                    }
                } else {
                    type = DescribeAbcMethod(&scratch, *file, bound.AsMethodIndex(), false);
                }
            }
            AddAttribute(member, typeAttribute, type);
            AddAttribute(member, "declaredBy", NameOf(declarer ? declarer : traits));
            // The second call adds the parameters to the member itself; the return type was
            // already taken above, so the result is ignored.
            if (method && file)
                DescribeAbcMethod(member, *file, bound.AsMethodIndex(), true);
            DescribeMetadataAt(member, file, info.trait);
        } else {
            AddAttribute(member, typeAttribute, "*");
            const NativeMethodDesc* desc = bound.GetKind() == AS3Value::kThunk ? bound.AsThunk() : nullptr;
            if (method && desc) {
                uint32_t minArgs = desc->GetMinArgs();
                uint32_t maxArgs = desc->GetMaxArgs();
                // A method that takes any number of arguments lists just its required ones. With a
                // minimum of 1 and a maximum of 3 there are three parameters, the second and third
                // optional.
                uint32_t count = maxArgs == NativeMethodDesc::kAnyArgCount ? minArgs : maxArgs;
                for (uint32_t p = 0; p < count; ++p) {
                    XMLNode* param = XMLElement(member, "parameter");
                    AddAttribute(param, "index", Decimal(p + 1));
                    AddAttribute(param, "optional", Bool(p >= minArgs));
                }
            }
        }
    }
}

std::string TypeDescriber::SlotTypeName(Traits* traits, SlotInfo& info) {
    // A script slot names its type in its trait record; a native one by its binding.
    auto* file = static_cast<VMAbcFile*>(info.file.Get());
    if (file && info.trait && file->GetAbcFile()) {
        AbcFile* abc = file->GetAbcFile();
        auto* p = static_cast<const uint8_t*>(info.trait);
        // The pointer has to lie inside the file's bytes before it is turned into an offset for
        // the cursor.
        if (p < abc->data || p >= abc->data + abc->dataLength)
            return "*";
        AbcCursor c = abc->CursorAt(uint32_t(p - abc->data));
        AbcTraitInfo trait;
        return DecodeTrait(c, trait) ? TypeNameOfAbcName(*file, trait.index) : "*";
    }
    if (info.GetBindingKind() <= kBindValue)
        return "*";
    return TypeName(traits->GetDeclaredType(info));
}

void TypeDescriber::DescribeMetadataAt(XMLNode* parent, VMAbcFile* file, const void* trait) {
    if (!file || !trait || !file->GetAbcFile())
        return;
    AbcFile* abc = file->GetAbcFile();
    auto* p = static_cast<const uint8_t*>(trait);
    // A trait pointer from outside this file's bytes can't be expressed as an offset and is
    // ignored.
    if (p < abc->data || p >= abc->data + abc->dataLength)
        return;
    AbcCursor c = abc->CursorAt(uint32_t(p - abc->data));
    AbcTraitInfo info;
    if (DecodeTrait(c, info))
        DescribeTraitMetadata(parent, *file, info);
}

void TypeDescriber::DescribeTraitMetadata(XMLNode* parent, VMAbcFile& file, const AbcTraitInfo& trait) {
    if (!(trait.kind & kAbcTraitHasMetadata))
        return;
    AbcFile* abc = file.GetAbcFile();
    const AbcConstPool& pool = abc->constPool;
    AbcCursor list = abc->CursorAt(trait.metadataPosition);
    for (uint32_t m = 0; m < trait.metadataCount && !list.HasFailed(); ++m) {
        // The index is read before it is tested, so skipping a bad entry still leaves the cursor
        // at the next one.
        uint32_t index = list.ReadU30();
        if (index >= abc->metadata.GetSize())
            continue;
        AbcCursor c = abc->CursorAt(abc->metadata[index]);
        AbcMetadataInfo info;
        if (!DecodeMetadataHeader(c, pool, info))
            continue;
        XMLNode* metadata = XMLElement(parent, "metadata");
        AddAttribute(metadata, "name", std::string(info.name.View()));
        // An item takes at least one byte, so the bytes left cap the count. A corrupt count
        // therefore can't create a huge number of elements.
        uint32_t items = info.itemCount < c.GetRemaining() ? info.itemCount : c.GetRemaining();
        std::vector<XMLNode*> args;
        // The record holds all keys first and then all values: two items are stored as key, key,
        // value, value. The elements are made up front so that both passes can fill them by
        // position.
        for (uint32_t i = 0; i < items; ++i)
            args.push_back(XMLElement(metadata, "arg"));
        for (uint32_t i = 0; i < items && !c.HasFailed(); ++i) {
            uint32_t key = c.ReadU30();
            // Key 0 marks an item without a key and leaves the attribute out; value 0 still writes
            // an empty "value".
            if (key != 0)
                AddAttribute(args[i], "key", std::string(pool.GetString(key).View()));
        }
        for (uint32_t i = 0; i < items && !c.HasFailed(); ++i) {
            uint32_t value = c.ReadU30();
            AddAttribute(args[i], "value", value != 0 ? std::string(pool.GetString(value).View()) : "");
        }
    }
}

void TypeDescriber::DescribeClassMetadata(XMLNode* element, Traits* traits) {
    // The metadata of a class sits on the class trait of the script that defines it.
    ScriptClassTraits* sct = ScriptClassOf(traits);
    if (!sct)
        return;
    VMAbcFile& file = sct->GetFile();
    AbcFile* abc = file.GetAbcFile();
    if (!abc || abc->scriptSectionPosition == kAbcNoPosition)
        return;
    AbcCursor c = abc->CursorAt(abc->scriptSectionPosition);
    uint32_t scripts = c.ReadU30();
    // Trait records vary in length, so the class trait is found by decoding the records in file
    // order. A record that can't be decoded ends the search, as the start of the next one is then
    // unknown.
    for (uint32_t s = 0; s < scripts && !c.HasFailed(); ++s) {
        c.ReadU30(); // the initialiser
        uint32_t count = c.ReadU30();
        for (uint32_t t = 0; t < count && !c.HasFailed(); ++t) {
            AbcTraitInfo trait;
            if (!DecodeTrait(c, trait))
                return;
            if (trait.GetKind() == kAbcTraitClass && trait.index == sct->GetClassIndex()) {
                DescribeTraitMetadata(element, file, trait);
                return;
            }
        }
    }
}

} // namespace AS3
} // namespace Rediduduv
