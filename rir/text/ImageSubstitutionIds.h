// ImageSubstitutionIds: the image substitutions a text field registered under an id, so that
// script can find one again to replace its image or to remove it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/string/StringHash.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {

// Game thread.
class ImageSubstitutionIds {
public:
    // A present id gets the new image (taken before the old one is dropped).
    bool Add(const String& id, ImageDesc* image) { return table_.Set(id, Ptr<ImageDesc>(image)); }
    void Remove(const String& id) { table_.Remove(id); }
    // Ids match byte for byte.
    ImageDesc* Find(const String& id) const {
        const Ptr<ImageDesc>* found = table_.Get(id);
        return found ? found->Get() : nullptr;
    }
    size_t GetCount() const { return table_.GetSize(); }

private:
    // Letters folded for the hash only: "A" and "a" share a chain, never an entry.
    struct IdHash {
        uint64_t operator()(const String& id) const {
            return StringHashNoCase(id.ToCStr(), id.GetSize(), kStringHashSeed);
        }
    };
    HashTable<String, Ptr<ImageDesc>, IdHash> table_;
};

} // namespace Rediduduv
