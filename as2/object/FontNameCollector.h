// The names of the fonts a movie's resource walk meets (TextField.getFontList), each once.
// Called on the walking thread; the collector is the caller's alone.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/string/String.h"
#include "rir/load/data/MovieDefVisitor.h"

namespace Rediduduv {
namespace AS2 {

class FontNameCollector : public RIr::MovieDefResourceVisitor {
public:
    // Font resources (type 0x2xx) add their font's name; other resources and nameless fonts
    // are passed over.
    void Visit(RIr::MovieDefImpl* def, RIr::Resource* resource, int32_t characterId,
               const char* exportName) override;

    // Names from elsewhere (the font library, the system's fonts), each once.
    void Add(const char* name);
    const HashSet<String>& GetNames() const { return names_; }
    size_t GetCount() const { return names_.GetSize(); }
    bool Contains(const char* name) const { return names_.Contains(String(name)); }

private:
    HashSet<String> names_;
};

} // namespace AS2
} // namespace Rediduduv
