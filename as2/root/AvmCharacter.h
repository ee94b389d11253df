// The glue of the display objects of a script-2 movie: AvmCharacter (the common part: the
// script object made on first use and bound to the display object, the path steps, the standard
// members, the absolute path) and the script object itself. AvmSprite, AvmButton and
// AvmTextField add their kinds; other characters (shapes, static text) use AvmCharacter alone
// (type 5, no script character). Game thread only.
#pragma once

#include <cstdint>

#include "as2/object/DisplayGlue.h"
#include "as2/object/Object.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
class String;

namespace AS2 {

class MovieMemoryContext;
class MovieRoot;

// The script object of a display object. It keeps the display object only weakly: once the
// display object is gone the object stands for nothing (GetBoundDisplayObject null) and the
// standard members read as plain members.
class CharacterObject : public Object {
public:
    CharacterObject(CycleCollector* collector, RIr::DisplayObjectBase* owner, ObjectType type);

    ObjectType GetObjectType() const override { return type_; }
    RIr::DisplayObjectBase* GetBoundDisplayObject() const override;
    // _x, _y, _width and _height go to the display object while it lives.
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    // Own and inherited members first, then the named script-character children.
    bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) override;

private:
    WeakRef<RIr::DisplayObjectBase> owner_;
    ObjectType type_;
};

class AvmCharacter : public DisplayGlue {
public:
    // owner embeds this glue and outlives it.
    AvmCharacter(RIr::DisplayObjectBase* owner, ObjectType type);
    ~AvmCharacter() override;
    AvmCharacter(const AvmCharacter&) = delete;
    AvmCharacter& operator=(const AvmCharacter&) = delete;

    RIr::DisplayObjectBase* GetDisplayObject() const override { return owner_; }
    ObjectType GetScriptObjectType() const override { return type_; }
    bool IsScriptCharacter() const override { return type_ != ObjectType::kOtherDisplayObject; }
    Object* GetScriptObject() override;
    // The script object when it was made already (no allocation).
    Object* PeekScriptObject() const { return object_; }
    RIr::DisplayObjectBase* GetRelativeTarget(Environment* env, const RIr::ASString& name,
                                              bool isFirstComponent) override;
    bool SetStandardMember(Environment* env, int32_t member, const Value& value, bool flag) override;
    bool GetStandardMember(Environment* env, int32_t member, Value* out) override;

    // "_levelN" for a level's root, else the parent's path, ".", the instance name.
    void AppendAbsolutePath(String* out) const;
    // The level the owner is the root of; -1 when none.
    int32_t GetLevel() const { return level_; }
    MovieRoot* GetMovieRoot() const;

    // A named script character among the owner's children (version rule); null when none.
    RIr::DisplayObjectBase* FindChildByName(const RIr::ASString& name, bool caseSensitive) const;

protected:
    void SetLevelNumber(int32_t level) { level_ = level; }

private:
    RIr::DisplayObjectBase* owner_;
    ObjectType type_;
    Object* object_ = nullptr; // counted
    int32_t level_ = -1;
    Ptr<MovieMemoryContext> memory_; // held while object_ lives
};

// The display-object side of the glue's script interface: the absolute path for handles.
class AvmScriptInterface : public RIr::DisplayObjectScriptInterface {
public:
    explicit AvmScriptInterface(AvmCharacter* glue) : glue_(glue) {}
    void GetAbsolutePath(String* out) const override { glue_->AppendAbsolutePath(out); }

private:
    AvmCharacter* glue_;
};

// Reads the level number of "_level<digits>" (the prefix compared exactly when caseSensitive,
// in any case otherwise): the number, -1 for any other text and -2 for a digit run past the
// largest level (2147483647).
int64_t ParseLevelName(const char* text, bool caseSensitive);

} // namespace AS2
} // namespace Rediduduv
