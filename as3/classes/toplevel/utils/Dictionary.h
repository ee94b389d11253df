// Dictionary (flash.utils): a dynamic object whose property names are any values, objects
// compared by identity, numeric names as numbers, optionally holding its object keys weakly.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kDictionaryClassDesc;

class Dictionary : public Instance {
public:
    explicit Dictionary(InstanceTraits* traits) : Instance(traits) {}
    ~Dictionary() override;

    // Keys and values; with weak keys the values only, and in the collector's marking visit the
    // entries whose key died are removed (their values released after the pass).
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;
    bool DeleteProperty(const Multiname& mn) override;
    void AddDynamic(const AS3Value& name, const AS3Value& value, uint32_t attribute) override;
    bool GetDynamicValueAt(uint32_t position, AS3Value& out) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;
    void FindDynamicProperty(const Multiname& mn, PropRef& ref) override;

    void SetWeakKeys(bool weak) { weakKeys_ = weak; }
    bool HasWeakKeys() const { return weakKeys_; }

    // Keyed operations on normalised keys: objects stay themselves; other keys become their text,
    // and a text of decimal digits (with an optional point and zeros) the Number it spells.
    bool Set(const AS3Value& key, const AS3Value& value);
    // The live entry's value, or null.
    AS3Value* Find(const AS3Value& key);
    bool Remove(const AS3Value& key);
    uint32_t GetCount() const { return count_; }
    // Entries whose key died are dropped now (values released at once).
    void RemoveDeadKeys();

    void NormaliseKey(const AS3Value& key, AS3Value& out) const;

private:
    struct Entry {
        int32_t next; // chain link; -2 marks a free entry
        uint32_t hash;
        AS3Value key;
        AS3Value value;
    };

    static uint32_t HashOf(const AS3Value& key);
    static bool SameKey(const AS3Value& stored, const AS3Value& key);
    bool IsLive(const Entry& e) const { return !e.key.IsWeak() || e.key.IsWeakTargetAlive(); }
    int32_t Lookup(const AS3Value& key, uint32_t hash) const;
    // Lookup that unlinks the dead weak entries it passes: a key's address is reused once it
    // died, so its dead entries gather in the chain its successors hash to.
    int32_t LookupPruning(const AS3Value& key, uint32_t hash);
    bool Grow();
    void RemoveAt(int32_t pos, AS3Value* keepValue);
    // The key a name stands for: an object by identity in any namespace, any other name in the
    // public namespace (or a set holding it); false for the rest.
    bool KeyOfName(const Multiname& mn, AS3Value& key) const;
    static bool IsObjectKey(const AS3Value& key) {
        return key.GetKind() == AS3Value::kObject && key.AsObject();
    }
    // Keys that are no member's name when they name no entry.
    static bool NamesNoMember(const AS3Value& key) { return IsObjectKey(key) || key.IsNullOrUndefined(); }

    Entry* entries_ = nullptr;
    int32_t* heads_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    int32_t free_ = -1; // chain of free entries through next (as -3 - index)
    uint32_t used_ = 0; // entries ever used: positions below it may be live
    bool weakKeys_ = false;
};

} // namespace AS3
} // namespace Rediduduv
