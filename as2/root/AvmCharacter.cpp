// The common glue of script-2 display objects and their script objects.
#include "as2/root/AvmCharacter.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/table/NameTables.h"
#include "as2/value/BuiltinNames.h"
#include "as2/value/Value.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// The class whose prototype a kind's script object takes (Object's when it is not registered).
int32_t ClassIdOf(ObjectType type) {
    switch (type) {
    case ObjectType::kMovieClip:
        return BuiltinNames::kMovieClip;
    case ObjectType::kDisplayObject:
        return BuiltinNames::kButton;
    case ObjectType::kTextField:
        return BuiltinNames::kTextField;
    default:
        return BuiltinNames::kObject;
    }
}

} // namespace

int64_t ParseLevelName(const char* text, bool caseSensitive) {
    static const char kPrefix[] = "_level";
    const size_t prefix = sizeof(kPrefix) - 1;
    if (!text ||
        (caseSensitive ? std::strncmp(text, kPrefix, prefix) : strncasecmp(text, kPrefix, prefix)) != 0)
        return -1;
    const char* p = text + prefix;
    if (*p < '0' || *p > '9')
        return -1;
    int64_t level = 0;
    bool tooLarge = false;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        // Past the largest level the number stops growing: it can never wrap into a real one.
        if (!tooLarge) {
            level = level * 10 + (*p - '0');
            tooLarge = level > INT32_MAX;
        }
    }
    return tooLarge ? -2 : level;
}

// --- the script object ---

CharacterObject::CharacterObject(CycleCollector* collector, RIr::DisplayObjectBase* owner, ObjectType type)
    : Object(collector), owner_(owner), type_(type) {}

RIr::DisplayObjectBase* CharacterObject::GetBoundDisplayObject() const {
    WeakProxy* proxy = owner_.GetProxy();
    WeakRefTarget* target = proxy ? proxy->GetTarget() : nullptr;
    // A count of zero means the object is being destroyed.
    if (!target || target->GetRefCount() == 0)
        return nullptr;
    return static_cast<RIr::DisplayObjectBase*>(target);
}

bool CharacterObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                                uint8_t flags) {
    if (RIr::DisplayObjectBase* owner = GetBoundDisplayObject()) {
        int32_t member = DisplayGlue::FindStandardMember(env->GetStringContext(), name);
        if (member >= 0) {
            if (DisplayGlue* glue = DisplayGlue::FromDisplayObject(owner))
                glue->SetStandardMember(env, member, value, false);
            return true;
        }
    }
    return Object::SetMember(env, name, value, flags);
}

bool CharacterObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    if (RIr::DisplayObjectBase* owner = GetBoundDisplayObject()) {
        int32_t member = DisplayGlue::FindStandardMember(env->GetStringContext(), name);
        DisplayGlue* glue = member >= 0 ? DisplayGlue::FromDisplayObject(owner) : nullptr;
        if (glue)
            return glue->GetStandardMember(env, member, out);
    }
    return Object::GetMember(env, name, out);
}

bool CharacterObject::GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) {
    if (Object::GetMemberRaw(st, name, out))
        return true;
    RIr::DisplayObjectBase* owner = GetBoundDisplayObject();
    auto* glue = owner ? dynamic_cast<AvmCharacter*>(DisplayGlue::FromDisplayObject(owner)) : nullptr;
    RIr::DisplayObjectBase* child = glue ? glue->FindChildByName(name, st.IsCaseSensitive()) : nullptr;
    if (!child)
        return false;
    out->SetCharacter(child);
    return true;
}

// --- the glue ---

AvmCharacter::AvmCharacter(RIr::DisplayObjectBase* owner, ObjectType type) : owner_(owner), type_(type) {}

AvmCharacter::~AvmCharacter() {
    if (Object* object = object_) {
        object_ = nullptr;
        ReleaseObject(object);
    }
    // memory_ goes last: the release above still needs the collector.
}

MovieRoot* AvmCharacter::GetMovieRoot() const {
    return MovieRoot::FromMovie(owner_->GetMovieImpl());
}

Object* AvmCharacter::GetScriptObject() {
    if (object_)
        return object_;
    MovieRoot* root = GetMovieRoot();
    MovieMemoryContext* memory = root ? root->GetMovieMemory() : nullptr;
    if (!memory)
        return nullptr;
    GlobalContext* global = memory->GetGlobalContext();
    auto* object = new (global->GetHeap()) CharacterObject(memory->GetCollector(), owner_, type_);
    if (!object) {
        Log::LogError(owner_->GetLog(), "AS2: no memory for the script object of a display object");
        return nullptr;
    }
    Object* proto = global->GetPrototype(ClassIdOf(type_));
    if (!proto && ClassIdOf(type_) != BuiltinNames::kObject)
        proto = global->GetPrototype(BuiltinNames::kObject);
    if (proto)
        object->SetPrototype(global->GetBuildContext(), proto);
    object_ = object;
    memory_ = memory;
    return object_;
}

RIr::DisplayObjectBase* AvmCharacter::FindChildByName(const RIr::ASString& name, bool caseSensitive) const {
    if (!owner_->IsContainer())
        return nullptr;
    auto* container = static_cast<RIr::DisplayObjContainer*>(owner_);
    RIr::ASStringEntry* wanted = name.GetEntry();
    for (size_t i = 0, n = container->GetChildCount(); i < n; ++i) {
        RIr::DisplayObjectBase* child = container->GetChildAt(i);
        if (!child || !child->IsDisplayObject() || child->IsUnloaded())
            continue;
        // Only named children: asking an unnamed one would give it a made-up name.
        RIr::DisplayObjectHandle* handle = static_cast<RIr::DisplayObject*>(child)->PeekHandle();
        if (!handle || !NamesMatch(handle->GetName().GetEntry(), wanted, caseSensitive))
            continue;
        DisplayGlue* glue = DisplayGlue::FromDisplayObject(child);
        if (glue && glue->IsScriptCharacter())
            return child;
    }
    return nullptr;
}

RIr::DisplayObjectBase* AvmCharacter::GetRelativeTarget(Environment* env, const RIr::ASString& name,
                                                        bool isFirstComponent) {
    const StringContext& st = env->GetStringContext();
    GlobalContext* global = st.global;
    if (!global)
        return nullptr;
    const bool cs = st.IsCaseSensitive();
    RIr::ASStringEntry* entry = name.GetEntry();
    // ".." only as written; the named forms by the version rule.
    if (entry == global->GetBuiltinName(BuiltinNames::kDotDot) ||
        NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kParent), cs))
        return owner_->GetParent();
    if (NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kRoot), cs))
        return owner_->GetRootMovieSprite();
    if (isFirstComponent && NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kThis), cs))
        return owner_;
    const char* text = name.ToCStr();
    if (text[0] == '_') {
        const int64_t level = ParseLevelName(text, cs);
        if (level >= 0) {
            MovieRoot* root = GetMovieRoot();
            return root ? root->FindLevel(int32_t(level)) : nullptr;
        }
        if (level == -2)
            return nullptr;
    }
    return FindChildByName(name, cs);
}

bool AvmCharacter::SetStandardMember(Environment* env, int32_t member, const Value& value, bool flag) {
    (void)flag; // no member here depends on it
    const double n = value.ToNumber(env);
    // Script assignments of NaN or infinities leave the geometry alone.
    if (!std::isfinite(n))
        return false;
    switch (member) {
    case kMemberX:
        owner_->SetX(n);
        return true;
    case kMemberY:
        owner_->SetY(n);
        return true;
    case kMemberWidth:
        owner_->SetWidth(n);
        return true;
    case kMemberHeight:
        owner_->SetHeight(n);
        return true;
    default:
        return false;
    }
}

bool AvmCharacter::GetStandardMember(Environment* env, int32_t member, Value* out) {
    (void)env;
    switch (member) {
    case kMemberX:
        out->SetNumber(owner_->GetX());
        return true;
    case kMemberY:
        out->SetNumber(owner_->GetY());
        return true;
    case kMemberWidth:
        out->SetNumber(owner_->GetWidth());
        return true;
    case kMemberHeight:
        out->SetNumber(owner_->GetHeight());
        return true;
    default:
        return false;
    }
}

namespace {

// Set while AppendAbsolutePath asks a parent for its path: a script-2 character answers by
// joining the list instead, and the walk goes on with it rather than through a call per level.
thread_local std::vector<const AvmCharacter*>* askedParents = nullptr;

} // namespace

void AvmCharacter::AppendAbsolutePath(String* out) const {
    if (askedParents) {
        askedParents->push_back(this);
        return;
    }
    // The characters whose names the path holds, from this one up; then their names from the top.
    std::vector<const AvmCharacter*> named;
    std::vector<const AvmCharacter*> asked;
    for (const AvmCharacter* c = this; c;) {
        if (c->GetLevel() >= 0) {
            char text[24];
            std::snprintf(text, sizeof(text), "_level%d", int(c->GetLevel()));
            *out += text;
            break;
        }
        RIr::DisplayObjectBase* parent = c->owner_->GetParent();
        if (!parent || !c->owner_->IsDisplayObject())
            break;
        named.push_back(c);
        // Another kind of parent writes its own path here, the top of this one.
        asked.clear();
        askedParents = &asked;
        parent->GetAbsolutePath(out);
        askedParents = nullptr;
        c = asked.empty() ? nullptr : asked.back();
    }
    // Joined first, then appended once: each append to a String copies it.
    std::string names;
    for (size_t i = named.size(); i-- > 0;) {
        names += '.';
        names += static_cast<RIr::DisplayObject*>(named[i]->owner_)->GetName().ToCStr();
    }
    if (!names.empty())
        *out += names.c_str();
}

} // namespace AS2
} // namespace Rediduduv
