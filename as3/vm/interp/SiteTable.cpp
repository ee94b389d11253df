// The site records' sizes by opcode, the shared empty table and the families' names.
#include "as3/vm/interp/SiteTable.h"

#include "as3/vm/interp/WordCode.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Never written: a record is filled only at a non-zero site operand (FillableSite).
alignas(8) uint8_t gEmptySites[kSiteRecordMax];

} // namespace

uint8_t* EmptySiteTable() {
    return gEmptySites;
}

const char* SiteFamilyName(SiteFamily family) {
    static const char* const kNames[kSiteFamilyCount] = {"call",  "method",     "prototype", "property",
                                                         "write", "scope",      "scope read", "construct",
                                                         "element"};
    return family < kSiteFamilyCount ? kNames[family] : "";
}

size_t SiteRecordSize(uint8_t opcode) {
    switch (opcode) {
    case kOp_callpropcache:
    case kOp_callpropvoidcache:
        return sizeof(CallSiteRecord);
    case kOp_getpropcache:
        return sizeof(PropertySiteRecord);
    case kOp_setpropcache:
        return sizeof(WriteSiteRecord);
    case kOp_findpropcache:
    case kOp_getlexcache:
        return sizeof(ScopeSiteRecord);
    case kOp_constructpropcache:
        return sizeof(ConstructSiteRecord);
    default:
        return 0;
    }
}

} // namespace AS3
} // namespace Rediduduv
