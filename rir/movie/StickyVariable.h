// StickyVariable: a variable the host set on a path whose object may not exist yet (or whose
// value must be put back whenever the object appears again). The movie keeps the records per
// parent path; the script side derives from it to hold its value. Game thread only.
#pragma once

#include "rir/string/ASString.h"

namespace Rediduduv {
namespace RIr {

class StickyVariable {
public:
    StickyVariable(const ASString& memberName, bool permanentFlag)
        : name(memberName), permanent(permanentFlag) {}
    virtual ~StickyVariable() = default;
    StickyVariable(const StickyVariable&) = delete;
    StickyVariable& operator=(const StickyVariable&) = delete;

    // Takes over other's flag and value (a record for a member the path already has).
    virtual void Assign(const StickyVariable& other) { permanent = other.permanent; }

    ASString name;
    StickyVariable* next = nullptr; // the next record of the same path
    bool permanent;
};

} // namespace RIr
} // namespace Rediduduv
