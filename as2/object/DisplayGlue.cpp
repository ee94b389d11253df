// Finding the glue of a display object, and the script-character test of values.
#include "as2/object/DisplayGlue.h"

#include <strings.h>

#include <cstring>

#include "as2/value/Value.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

struct StandardName {
    const char* text;
    int32_t index;
};
constexpr StandardName kStandardNames[] = {
    {"_x", DisplayGlue::kMemberX},
    {"_y", DisplayGlue::kMemberY},
    {"_width", DisplayGlue::kMemberWidth},
    {"_height", DisplayGlue::kMemberHeight},
};

} // namespace

DisplayGlue* DisplayGlue::FromDisplayObject(RIr::DisplayObjectBase* object) {
    auto* owner = dynamic_cast<DisplayGlueOwner*>(object);
    return owner ? owner->GetDisplayGlue() : nullptr;
}

int32_t DisplayGlue::FindStandardMember(const StringContext& st, const RIr::ASString& name) {
    const char* text = name.ToCStr();
    // Every standard name starts with '_': most names leave at the first byte.
    if (!text || text[0] != '_')
        return -1;
    for (const StandardName& n : kStandardNames) {
        if (st.IsCaseSensitive() ? std::strcmp(text, n.text) == 0 : strcasecmp(text, n.text) == 0)
            return n.index;
    }
    return -1;
}

RIr::DisplayObjectBase* ToCharacter(const Value& value, Environment* env) {
    RIr::DisplayObjectBase* object = value.ToDisplayObject(env);
    if (!object)
        return nullptr;
    DisplayGlue* glue = DisplayGlue::FromDisplayObject(object);
    return glue && glue->IsScriptCharacter() ? object : nullptr;
}

} // namespace AS2
} // namespace Rediduduv
