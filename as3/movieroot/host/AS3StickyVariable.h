// AS3StickyVariable: a remembered host variable of a script-3 movie with its script value, which
// ApplyPendingVariables writes into the object of its path when that object appears.
// Game thread only.
#pragma once

#include "as3/vm/value/AS3Value.h"
#include "rir/movie/StickyVariable.h"

namespace Rediduduv {
namespace AS3 {

class AS3StickyVariable final : public RIr::StickyVariable {
public:
    AS3StickyVariable(const RIr::ASString& memberName, bool permanentFlag, const AS3Value& v)
        : StickyVariable(memberName, permanentFlag), value(v) {}
    void Assign(const StickyVariable& other) override {
        StickyVariable::Assign(other);
        if (auto* o = dynamic_cast<const AS3StickyVariable*>(&other))
            value = o->value;
    }

    AS3Value value;
};

} // namespace AS3
} // namespace Rediduduv
