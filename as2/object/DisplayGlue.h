// The script side of a display object of a script-2 movie as the object model sees it: the
// script object (made on first use), the path steps from the object and its standard members.
// The script support embeds one in every display object it makes, so a glue lives exactly as
// long as its display object. Script thread only.
#pragma once

#include <cstdint>

#include "as2/object/Object.h"

namespace Rediduduv {
namespace RIr {
class ASString;
class DisplayObjectBase;
} // namespace RIr

namespace AS2 {

class Environment;
class Value;

class DisplayGlue {
public:
    // The members SetStandardMember and GetStandardMember know, by their indices.
    enum StandardMember : int32_t { kMemberX = 0, kMemberY = 1, kMemberWidth = 8, kMemberHeight = 9 };

    virtual ~DisplayGlue() = default;

    // The glue of a display object made by the script-2 support; null for any other object.
    static DisplayGlue* FromDisplayObject(RIr::DisplayObjectBase* object);

    virtual RIr::DisplayObjectBase* GetDisplayObject() const = 0;
    // kMovieClip, kDisplayObject (buttons), kTextField or kOtherDisplayObject.
    virtual ObjectType GetScriptObjectType() const = 0;
    // Script characters (clips, buttons, text fields) are what paths and ToCharacter reach.
    virtual bool IsScriptCharacter() const = 0;
    // The script object bound to the display object, made on first use (not counted for the
    // caller); null when it cannot be made.
    virtual Object* GetScriptObject() = 0;
    ObjectInterface* GetObjectInterface() {
        Object* object = GetScriptObject();
        return object ? object->GetInterface() : nullptr;
    }
    // The display object one path component names from this one ("..", "_parent", "_root",
    // "_level" and a number, "this" as the first component, a child's instance name); null
    // when none.
    virtual RIr::DisplayObjectBase* GetRelativeTarget(Environment* env, const RIr::ASString& name,
                                                      bool isFirstComponent) = 0;
    // The index of a standard member name (version rule), -1 for other names.
    static int32_t FindStandardMember(const StringContext& st, const RIr::ASString& name);
    // Sets a standard member from a value (pixels); false for an unknown index or a value that
    // is no finite number.
    virtual bool SetStandardMember(Environment* env, int32_t member, const Value& value, bool flag) = 0;
    virtual bool GetStandardMember(Environment* env, int32_t member, Value* out) = 0;
};

// Display objects that carry a glue answer it through this face (found by a cross cast).
class DisplayGlueOwner {
public:
    virtual ~DisplayGlueOwner() = default;
    virtual DisplayGlue* GetDisplayGlue() = 0;
};

// The live display object a display-object value names when it is a script character; null
// for every other value.
RIr::DisplayObjectBase* ToCharacter(const Value& value, Environment* env);

} // namespace AS2
} // namespace Rediduduv
