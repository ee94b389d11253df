// MovieClip: timeline, depth and drawing methods over the sprite behind the call.
#include "as2/classes/movie/MovieClipClass.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/load/MovieClipLoaderClass.h"
#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/classes/movie/GradientArguments.h"
#include "as2/classes/text/TextSnapshotClass.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/Object.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/VariableLookup.h"
#include "as2/value/Value.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteScriptChild.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/movie/MouseDragState.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Script calls on a movie clip are resolved to the sprite behind this, or the environment's
// target, and then act on its timeline, display list, geometry or drawing context. Units and
// depths are converted at this border: scripts use pixels and depths from 0, the display side uses
// twips and depths shifted by kScriptDepthOffset. Creating methods turn the depth first, build a
// placement and let CreateScriptChild make the child, after which an init object may be copied
// onto it. Drawing methods clear two state bits of the clip around changes to its path or styles.
// A call without a usable clip does nothing.
constexpr int32_t kPlaying = 0;
constexpr int32_t kStopped = 1;

// The display object behind this when its script object is of one of the kinds
// [kMovieClip, last]; the environment's target without this.
RIr::DisplayObjectBase* DisplayObjectOf(const FnCall& call, ObjectType last) {
    if (!call.thisObject)
        return call.env->GetTarget();
    // The kinds are compared as a range, so this depends on the order of the ObjectType values:
    // kMovieClip is the first accepted and last widens the range for methods shared with other
    // display objects.
    ObjectType type = call.thisObject->GetObjectType();
    if (type < ObjectType::kMovieClip || type > last)
        return nullptr;
    return Object::FromInterface(call.thisObject)->GetBoundDisplayObject();
}

// The sprite a MovieClip method works on; null when the call has none.
RIr::Sprite* ClipOf(const FnCall& call) {
    // The cast turns both a missing object and one that is no sprite into null, so callers need a
    // single test.
    return dynamic_cast<RIr::Sprite*>(DisplayObjectOf(call, ObjectType::kMovieClip));
}

// Without a definition the answer is 0, which fails the version tests for 6 and 8 used further
// down.
int32_t VersionOf(RIr::DisplayObjectBase* object) {
    RIr::MovieDefImpl* def = object->GetResourceMovieDef();
    return def ? def->GetVersion() : 0;
}

// A script error through the clip's movie log, unless the movie suppresses action errors.
void ReportToClipLog(RIr::DisplayObjectBase* clip, const char* text) {
    static const uint32_t kType = kLogTypeScriptError;
    if (clip->ReportsActionErrors())
        Log::LogMessage(clip->GetLog(), &kType, "%s", text);
}

void Play(const FnCall& call) {
    if (RIr::Sprite* clip = ClipOf(call))
        clip->SetPlayState(kPlaying);
}

void Stop(const FnCall& call) {
    if (RIr::Sprite* clip = ClipOf(call))
        clip->SetPlayState(kStopped);
}

// A string is always a label; anything else a frame number counted from 1.
void GotoFrame(const FnCall& call, int32_t playState, const char* missing) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    if (call.argCount < 1) {
        ReportToClipLog(clip, missing);
        return;
    }
    const Value& frameArg = *call.Arg(0);
    uint32_t frame;
    // The kind decides, not the content: the string "5" is looked up as a label, while the number
    // 5 is a frame.
    if (frameArg.GetKind() == Value::kString) {
        RIr::ASString label = frameArg.ToString(call.env);
        // An unknown label leaves the clip as it is, its play state included, so a playing clip
        // goes on playing.
        if (!clip->FindFrameLabel(label.ToCStr(), &frame))
            return;
    } else {
        // Frames are counted from 0 inside, so script frame 5 becomes 4.
        frame = frameArg.ToUInt32(call.env) - 1;
    }
    // The play state is set last, so it holds whatever the jump did to it.
    clip->GotoFrame(frame);
    clip->SetPlayState(playState);
}

void GotoAndStop(const FnCall& call) {
    GotoFrame(call, kStopped, "AvmSprite::SpriteGotoAndStop needs one arg\n");
}

void GotoAndPlay(const FnCall& call) {
    GotoFrame(call, kPlaying, "AvmSprite::SpriteGotoAndPlay needs one arg\n");
}

void NextFrame(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    // The step is made only below the loading frame, so the clip does not run ahead of what has
    // arrived. At the limit the clip stays where it is, but it is stopped in either case.
    uint32_t current = clip->GetCurrentFrame();
    if (current < clip->GetLoadingFrame())
        clip->GotoFrame(current + 1);
    clip->SetPlayState(kStopped);
}

void PrevFrame(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    uint32_t current = clip->GetCurrentFrame();
    // The frame is unsigned; without the test a step back from 0 would wrap to 4294967295.
    if (current > 0)
        clip->GotoFrame(current - 1);
    clip->SetPlayState(kStopped);
}

// The bytes of the nearest enclosing loaded movie.
void GetBytesLoaded(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    RIr::MovieDefImpl* def = clip->GetResourceMovieDef();
    call.result->SetInteger(def ? int32_t(def->GetBytesLoaded()) : 0);
}

void GetBytesTotal(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    // The total is the file length stated in the movie's header, so it is known before the bytes
    // counted by getBytesLoaded have all come in.
    RIr::MovieDefImpl* def = clip->GetResourceMovieDef();
    RIr::MovieDataDef* data = def ? def->GetDataDef() : nullptr;
    call.result->SetInteger(data ? int32_t(data->GetHeader().fileLength) : 0);
}

// Buttons and text fields share it: any display object's script object.
void GetDepth(const FnCall& call) {
    RIr::DisplayObjectBase* object = DisplayObjectOf(call, ObjectType::kOtherDisplayObject);
    // An object at kScriptDepthOffset reads as depth 0. Objects below it, where removeMovieClip
    // refuses to work, read as negative numbers.
    if (object)
        call.result->SetInteger(object->GetDepth() - kScriptDepthOffset);
}

// The partner of swapDepths named by a clip value or a path; null (with the message for other
// kinds) when none.
RIr::DisplayObjectBase* FindPartner(const FnCall& call, RIr::DisplayObjectBase* self) {
    Environment* env = call.env;
    const Value& arg = *call.Arg(0);
    if (arg.GetKind() == Value::kDisplayObject) {
        RIr::DisplayObjectBase* partner = arg.ToDisplayObject(env);
        // A display object that cannot be interactive is no partner, and no message is logged for
        // it.
        return partner && partner->IsInteractive() ? partner : nullptr;
    }
    if (arg.GetKind() != Value::kString) {
        env->LogScriptError("Invalid movie clip path; neither string nor object\n");
        return nullptr;
    }
    // A path is read from the clip itself, at the clip's version.
    RIr::DisplayObjectBase* base = self->IsInteractive() ? self : env->GetTarget();
    // A separate environment makes the clip the starting point, so "_parent.b" means a sibling of
    // the clip being swapped, even when the calling code runs on another timeline.
    Environment lookup(env->GetGlobalContext(), uint8_t(VersionOf(base)), base);
    Value found;
    GetVarRequest request(arg.ToString(env));
    request.value = &found;
    // A path that finds nothing is an ordinary outcome here and ends the swap without a log entry.
    request.flags = GetVarRequest::kNoFailureLog;
    if (!ResolvePath(&lookup, request))
        return nullptr;
    return found.ToDisplayObject(&lookup);
}

// Moves the object to a numeric depth or exchanges it with a partner. Numbers are script depths
// and need the conversion; a partner's depth is internal already. A numeric string such as "5" is
// not a depth: it is handed to FindPartner as a path.
void SwapDepths(const FnCall& call) {
    RIr::DisplayObjectBase* self = DisplayObjectOf(call, ObjectType::kOtherDisplayObject);
    if (!self || call.argCount < 1)
        return;
    RIr::DisplayObjectBase* parent = self->GetParent();
    int32_t depth = 0;
    RIr::DisplayObjectBase* partner = nullptr;
    const Value& arg = *call.Arg(0);
    if (arg.GetKind() == Value::kNumber || arg.GetKind() == Value::kInteger) {
        if (!ScriptDepthToInternal(arg.ToNumber(call.env), &depth))
            return;
    } else {
        partner = FindPartner(call, self);
        // Both objects have to be in one display list, as the swap below works on a single
        // container. Swapping an object with itself is dropped here too.
        if (!partner || partner == self || partner->GetParent() != parent)
            return;
        depth = partner->GetDepth();
    }
    if (self->GetDepth() < 0)
        return;
    // Cleared before the container is tested, so the setting changes even when no swap can follow.
    // The partner's is changed only after a swap that succeeded.
    self->SetAcceptTimelineMoves(false);
    if (!parent || !parent->IsContainer())
        return;
    auto* container = static_cast<RIr::DisplayObjContainer*>(parent);
    // The display list wants the container's current frame; a container that is not interactive
    // has no timeline to ask and passes 0.
    auto frame =
        int32_t(container->IsInteractive()
                    ? static_cast<RIr::InteractiveObject*>(static_cast<RIr::DisplayObjectBase*>(container))
                          ->GetCurrentFrame()
                    : 0);
    // With a numeric depth partner is null, so an object that happened to occupy that depth does
    // not have its setting changed here.
    if (container->GetDisplayList().SwapDepths(container, self->GetDepth(), depth, frame) && partner)
        partner->SetAcceptTimelineMoves(false);
}

void GetNextHighestDepth(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    const RIr::DisplayList& list = clip->GetDisplayList();
    // Reading the last entry as the highest relies on the display list being kept in depth order.
    // An empty list counts as -1.
    int32_t highest = list.GetCount() ? list.GetAt(list.GetCount() - 1)->GetDepth() : -1;
    // One above the highest, with the offset taken off, in 64 bits so the subtraction cannot
    // overflow. A highest depth of kScriptDepthOffset + 3 gives 4; an empty list or one with
    // objects well below the offset gives a negative number, answered as 0.
    int64_t next = int64_t(highest) - (kScriptDepthOffset - 1);
    call.result->SetInteger(next < 0 ? 0 : int32_t(next));
}

void GetInstanceAtDepth(const FnCall& call) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 1)
        return;
    // No validity test: a depth past the range simply finds nothing.
    auto depth = int32_t(uint32_t(call.Arg(0)->ToInt32(call.env)) + uint32_t(kScriptDepthOffset));
    // The sum above is made unsigned because overflow there wraps, where signed overflow would be
    // undefined.
    RIr::DisplayObjectBase* child = clip->GetChildAtDepth(depth);
    if (!child)
        return;
    if (child->IsInteractive())
        call.result->SetCharacter(child);
    else
        call.result->SetDisplayObject(nullptr); // a display-object value with a null handle
}

// The version is that of the movie the clip's definition belongs to, so a clip from a loaded movie
// may answer differently from its parent.
void GetSWFVersion(const FnCall& call) {
    if (RIr::Sprite* clip = ClipOf(call))
        call.result->SetInteger(VersionOf(clip));
}

// --- geometry: twips inside, pixels to scripts ---

constexpr double kPixelsPerTwip = 0.05;

RIr::Sprite* SpriteOfValue(const Value& v, Environment* env) {
    return dynamic_cast<RIr::Sprite*>(ToCharacter(v, env));
}

// getBounds and getRect: the clip's rectangle in the space of a sprite (the clip itself without
// an argument); zeros for a space that is no sprite.
void BoundsIn(const FnCall& call, bool rect) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    Environment* env = call.env;
    // With no argument the clip is its own space, and the matrix work below is skipped.
    RIr::DisplayObjectBase* space = call.argCount < 1 ? clip : SpriteOfValue(*call.Arg(0), env);
    Render::RectF r;
    if (space) {
        const Render::Matrix2x4 identity;
        r = rect ? clip->GetRectBounds(identity) : clip->GetBounds(identity);
        if (space != clip) {
            Render::Matrix2x4 spaceWorld, clipWorld, toSpace;
            space->GetWorldMatrix(&spaceWorld);
            clip->GetWorldMatrix(&clipWorld);
            // The rectangle goes from the clip to the world and from there into the target space.
            // Prepend puts the clip's matrix in front, so it is applied first and the inverse
            // after it; exchanging the two would measure in the wrong space.
            toSpace.SetInverse(spaceWorld);
            toSpace.Prepend(clipWorld);
            r = toSpace.TransformRectBounds(r);
        }
    }
    GlobalContext* global = env->GetGlobalContext();
    Object* out = new (global->GetHeap()) Object(env);
    if (!out)
        return;
    const StringContext& st = env->GetStringContext();
    // A right edge at 2000 twips is reported as 100 pixels.
    out->SetMemberRaw(st, global->CreateConstString("xMin"), Value(double(r.x1) * kPixelsPerTwip), 0);
    out->SetMemberRaw(st, global->CreateConstString("xMax"), Value(double(r.x2) * kPixelsPerTwip), 0);
    out->SetMemberRaw(st, global->CreateConstString("yMin"), Value(double(r.y1) * kPixelsPerTwip), 0);
    out->SetMemberRaw(st, global->CreateConstString("yMax"), Value(double(r.y2) * kPixelsPerTwip), 0);
    call.result->SetObject(out);
    // The result refers to the object by now, so the reference from creation can go.
    ReleaseObject(out);
}

void GetBounds(const FnCall& call) {
    BoundsIn(call, false);
}

void GetRect(const FnCall& call) {
    BoundsIn(call, true);
}

// Rewrites the x and y numbers of the argument object through the clip's space.
void MapPoint(const FnCall& call, bool toGlobal) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 1)
        return;
    Environment* env = call.env;
    ObjectInterface* point = call.Arg(0)->ToObjectInterface(env);
    if (!point)
        return;
    const StringContext& st = env->GetStringContext();
    GlobalContext* global = env->GetGlobalContext();
    RIr::ASString xName = global->CreateConstString("x"), yName = global->CreateConstString("y");
    Value x, y;
    // Both members have to be there and be numbers before either is written, so a bad point is
    // left wholly unchanged. Numeric strings are refused, not converted.
    if (!point->GetMemberRaw(st, xName, &x) || !point->GetMemberRaw(st, yName, &y))
        return;
    auto isNumber = [](const Value& v) {
        return v.GetKind() == Value::kNumber || v.GetKind() == Value::kInteger;
    };
    if (!isNumber(x) || !isNumber(y))
        return;
    // For a clip moved 100 pixels to the right and not scaled, x = 10 becomes 200 twips, maps to
    // 2200 globally and is stored as 110.
    const float px = float(x.ToNumber(env)) * 20.0f, py = float(y.ToNumber(env)) * 20.0f;
    Render::PointF mapped;
    if (toGlobal)
        clip->LocalToGlobal(&mapped, px, py, 0.0f);
    else
        clip->GlobalToLocal(&mapped, Render::PointF(px, py));
    // The answer goes back into the caller's own object; the method's result stays undefined.
    point->SetMemberRaw(st, xName, Value(double(mapped.x) * kPixelsPerTwip), 0);
    point->SetMemberRaw(st, yName, Value(double(mapped.y) * kPixelsPerTwip), 0);
}

void LocalToGlobal(const FnCall& call) {
    MapPoint(call, true);
}

void GlobalToLocal(const FnCall& call) {
    MapPoint(call, false);
}

bool IsEmptyRect(const Render::RectF& r) {
    // Both sides have to be zero. A straight horizontal line has a width and no height, so it does
    // not count as empty and can still be hit.
    return r.x1 == r.x2 && r.y1 == r.y2;
}

// The other clip of hitTest: a clip value, or a path read from the calling environment.
RIr::DisplayObjectBase* HitPartner(const FnCall& call) {
    Environment* env = call.env;
    const Value& arg = *call.Arg(0);
    RIr::DisplayObjectBase* object = nullptr;
    if (arg.GetKind() == Value::kDisplayObject) {
        object = arg.ToDisplayObject(env);
    } else {
        // Values that are no display objects are turned into text and looked up from the calling
        // environment, where swapDepths starts its paths at the clip. A name that leads to
        // something other than a display object gives no partner.
        Value found;
        GetVarRequest request(arg.ToString(env));
        request.value = &found;
        request.flags = GetVarRequest::kNoFailureLog;
        if (GetVariable(env, request) && found.GetKind() == Value::kDisplayObject)
            object = found.ToDisplayObject(env);
    }
    return object && object->IsInteractive() ? object : nullptr;
}

void HitTest(const FnCall& call) {
    // Set first, so that each early return below answers false.
    call.result->SetBoolean(false);
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 1)
        return;
    const Render::Matrix2x4 identity;
    const Render::RectF own = clip->GetBounds(identity);
    if (IsEmptyRect(own))
        return;
    Environment* env = call.env;
    // One argument asks about another clip, two or more about a point.
    if (call.argCount == 1) {
        RIr::DisplayObjectBase* other = HitPartner(call);
        if (!other)
            return;
        Render::RectF theirs = other->GetBounds(identity);
        if (IsEmptyRect(theirs))
            return;
        Render::Matrix2x4 m;
        clip->GetWorldMatrix(&m);
        // Each local box is carried to the world and replaced by the box around it, so two turned
        // clips can report a hit although their shapes do not touch. With one clip ending at x =
        // 100 and the other starting there, 100 >= 100 holds and counts as a hit.
        const Render::RectF a = m.TransformRectBounds(own);
        other->GetWorldMatrix(&m);
        const Render::RectF b = m.TransformRectBounds(theirs);
        // Touching edges count.
        call.result->SetBoolean(a.x2 >= b.x1 && b.x2 >= a.x1 && a.y2 >= b.y1 && b.y2 >= a.y1);
        return;
    }
    const float x = float(call.Arg(0)->ToNumber(env)) * 20.0f, y = float(call.Arg(1)->ToNumber(env)) * 20.0f;
    // The third argument sets bit 1, which asks for the shape and not just the box. The fourth
    // sets bit 2, which is passed on to PointTestLocal and has no effect when the box alone
    // decides.
    uint8_t options = 0;
    if (call.argCount >= 3 && call.Arg(2)->ToBool(env))
        options |= 1;
    if (call.argCount >= 4 && call.Arg(3)->ToBool(env))
        options |= 2;
    Render::Matrix2x4 world;
    clip->GetWorldMatrix(&world);
    // The point is given in world space. Taking it back into the clip lets it be compared with the
    // untransformed box, which stays exact when the clip is rotated.
    const Render::PointF local = world.TransformByInverse(Render::PointF(x, y));
    // A scale-9 clip is left to PointTestLocal even without the shape option, and the test against
    // its plain box is skipped.
    if (clip->GetFlags() & RIr::DisplayObjectBase::kFlagScale9) {
        call.result->SetBoolean(clip->PointTestLocal(local, options));
        return;
    }
    // The cheap box test comes first, so the shape is tested only for points inside the box.
    // Points on an edge count as inside.
    if (local.x < own.x1 || local.x > own.x2 || local.y < own.y1 || local.y > own.y2)
        return;
    call.result->SetBoolean((options & 1) ? clip->PointTestLocal(local, options) : true);
}

RIr::MovieImpl* MovieOf(RIr::DisplayObjectBase* object) {
    return object->GetMovie() ? RIr::MovieImpl::FromObjectMovie(object->GetMovie()) : nullptr;
}

void StartDrag(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    RIr::MovieImpl* movie = clip ? MovieOf(clip) : nullptr;
    if (!movie)
        return;
    Environment* env = call.env;
    RIr::MouseDragState drag;
    drag.target = clip;
    const bool lockCentre = call.argCount >= 1 && call.Arg(0)->ToBool(env);
    // The limits count only when all four are given. The smaller of each pair becomes the left or
    // top edge, so left 30 and right 10 give a range from 10 to 30 pixels.
    if (call.argCount >= 5) {
        const float l = float(call.Arg(1)->ToNumber(env)) * 20.0f,
                    t = float(call.Arg(2)->ToNumber(env)) * 20.0f;
        const float r = float(call.Arg(3)->ToNumber(env)) * 20.0f,
                    b = float(call.Arg(4)->ToNumber(env)) * 20.0f;
        drag.constrain = 1;
        drag.constraint = Render::RectF(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b));
    }
    const RIr::MouseState* mouse = movie->GetMouseStateRecord(0);
    // The target and constraint are filled in before Init and before the movie receives the state.
    // A mouse without a record starts from the origin.
    drag.Init(lockCentre, 0, mouse ? Render::PointF(mouse->x, mouse->y) : Render::PointF(0.0f, 0.0f));
    movie->SetDragState(drag);
    clip->UpdateOptimizedPlayList();
}

void StopDrag(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    RIr::MovieImpl* movie = clip ? MovieOf(clip) : nullptr;
    if (!movie)
        return;
    // The movie is told the mouse index but not the clip, so this ends the drag of mouse 0
    // whichever clip is being dragged.
    movie->StopDrag(0);
    clip->UpdateOptimizedPlayList();
}

// null, undefined, a text field or anything but a clip removes the mask.
void SetMask(const FnCall& call) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 1)
        return;
    RIr::Sprite* mask =
        call.Arg(0)->GetKind() == Value::kNull ? nullptr : SpriteOfValue(*call.Arg(0), call.env);
    clip->SetMask(mask, true);
}

// --- creation and removal ---

constexpr uint32_t kEmptyClipId = 0x10001;
// Both ids are above 0xFFFF, the largest character id a SWF tag can hold, so they cannot collide
// with a character from a file.
constexpr uint32_t kTextFieldId = 0x10002;

// A script warning through the clip's movie log, unless the movie suppresses action errors.
void WarnThroughClip(RIr::DisplayObjectBase* clip, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
// Takes printf arguments, which have to match the format in number and type; the declaration above
// lets the compiler check them.
void WarnThroughClip(RIr::DisplayObjectBase* clip, const char* format, ...) {
    Log* log = clip->GetLog();
    if (!log || !clip->ReportsActionErrors())
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(LogMessageId{kLogTypeScriptWarning}, format, args);
    va_end(args);
}

// Returns a copy, so the text stays valid after the temporary name is gone. Objects that are no
// DisplayObject have no name and give an empty string.
std::string NameOf(RIr::DisplayObjectBase* object) {
    if (!object->IsDisplayObject())
        return std::string();
    RIr::ASString name = static_cast<RIr::DisplayObject*>(object)->GetName();
    return name.ToCStr();
}

// The placement announces a colour transform and a matrix even though they keep their defaults
// here; duplicateMovieClip overwrites both with those of its source.
RIr::PlaceObjectInfo ScriptPlacement(uint32_t characterId, int32_t depth) {
    RIr::PlaceObjectInfo place;
    place.depth = depth;
    place.characterId = characterId;
    place.flags = RIr::PlaceObjectInfo::kHasCxform | RIr::PlaceObjectInfo::kHasMatrix;
    return place;
}

// The new child as a result: a clip value, or one with a null handle for other objects.
void SetChildResult(const FnCall& call, RIr::DisplayObjectBase* child) {
    if (child && child->IsInteractive())
        call.result->SetCharacter(child);
    else
        call.result->SetDisplayObject(nullptr);
}

// Copies the init object's enumerable members onto the new child's script object.
class InitCopier : public MemberVisitor {
public:
    // Both pointers are borrowed, so the copier must not outlive the single VisitMembers call it
    // is made for.
    InitCopier(Environment* env, Object* target) : env_(env), target_(target) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override {
        (void)flags;
        // Copied members get no flags, whatever the source member carried.
        target_->SetMember(env_, name, value, 0);
    }

private:
    Environment* env_;
    Object* target_;
};

// Nothing is copied when any link is missing: the init value, an object in it, the child, or the
// child's script object.
void ApplyInitObject(Environment* env, RIr::DisplayObjectBase* child, const Value* init) {
    ObjectInterface* source = init ? init->ToObjectInterface(env) : nullptr;
    DisplayGlue* glue = source && child ? DisplayGlue::FromDisplayObject(child) : nullptr;
    Object* target = glue ? glue->GetScriptObject() : nullptr;
    if (!target)
        return;
    InitCopier copier(env, target);
    source->VisitMembers(env->GetStringContext(), &copier, 0, nullptr);
}

int32_t DepthArg(const FnCall& call, int32_t i) {
    return call.Arg(i)->ToInt32(call.env);
}

constexpr uint32_t kAttachedBitmapId = 1;

// The image movie's root sprite, given its own child (the image's shape, id 1 at depth 1) and
// placed in clip under place.
void PlaceBitmap(Environment* env, RIr::Sprite* clip, RIr::MovieImpl* movie, BitmapDataObject* bitmap,
                 const RIr::PlaceObjectInfo& place, bool smoothing) {
    MovieRoot* root = MovieRoot::FromMovie(clip->GetMovieImpl());
    RIr::ImageResource* image = bitmap->GetImageResource();
    // The image is wrapped as a movie of its own because a sprite needs a definition to be made
    // from. Without a movie root nothing is created and the null falls through to the return
    // below.
    Ptr<RIr::MovieDef> made =
        root ? AdoptRef(movie->CreateImageResource(image->GetImage(), 1, "", nullptr, smoothing)) : nullptr;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(made.Get());
    RIr::MovieDataDef* data = def ? def->GetDataDef() : nullptr;
    if (!data)
        return;
    // The attached image lives as long as the movie its BitmapData was loaded in.
    data->GetContent()->SetHeldResource(bitmap->GetSourceMovieDef());
    RIr::CharacterCreateInfo info;
    info.characterDef = data;
    info.bindDef = def;
    info.resource = def;
    // The holder owns the new sprite during set-up, and sprite is a plain view of it. If the cast
    // fails, returning releases the object; on success the display list has the sprite before the
    // holder goes out of scope.
    Ptr<RIr::DisplayObjectBase> holder =
        AdoptRef(root->CreateCharacter(clip->GetInteractiveMovie(), info, clip, int32_t(kEmptyClipId), 3));
    auto* sprite = dynamic_cast<RIr::Sprite*>(holder.Get());
    if (!sprite)
        return;
    sprite->SetRootOfLoadedMovie(true);
    sprite->AddToPlayList();
    sprite->UpdateOptimizedPlayList();
    RIr::PlaceObjectInfo own;
    own.depth = 1;
    own.characterId = kAttachedBitmapId;
    own.flags = RIr::PlaceObjectInfo::kHasMatrix;
    const RIr::ASString empty = env->GetGlobalContext()->CreateConstString("");
    // No creation info is passed, so the child is found by its id in the sprite's own movie, the
    // one just made around the image.
    RIr::CreateScriptChild(sprite, own, empty, nullptr, 1);
    // Unnamed, where a made character would carry a generated instance name.
    sprite->SetName(empty);
    // The sprite joins the clip's display list only after its picture is in it, so it is not shown
    // empty.
    clip->GetDisplayList().AddDisplayObject(clip, place, sprite, true);
    clip->SetAcceptTimelineMoves(false);
}

void AttachMovie(const FnCall& call) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    RIr::MovieImpl* movie = clip ? MovieOf(clip) : nullptr;
    if (!movie || call.argCount < 3)
        return;
    Environment* env = call.env;
    RIr::ASString exportName = call.Arg(0)->ToString(env);
    RIr::MovieDefImpl* def = clip->GetResourceMovieDef();
    Ptr<RIr::Resource> resource;
    // The export name is searched from the movie the clip was defined in, so the same name can
    // lead to different symbols in different loaded movies.
    if (!def || !movie->FindExportedResource(def, exportName.ToCStr(), &resource) || !resource) {
        WarnThroughClip(clip, "%s.attachMovie() failed - export name \"%s\" is not found.\n",
                        NameOf(clip).c_str(), exportName.ToCStr());
        return;
    }
    // This bit has to be tested before the cast below, which is unchecked: a resource such as an
    // exported sound would otherwise be treated as a character.
    if (!(resource->GetResourceTypeCode() & 0x8000)) {
        WarnThroughClip(clip, "%s.attachMovie() failed - \"%s\" is not a movieclip.\n", NameOf(clip).c_str(),
                        exportName.ToCStr());
        return;
    }
    auto* character = static_cast<RIr::CharacterDef*>(resource.Get());
    int32_t depth = 0;
    if (!ScriptDepthToInternal(double(DepthArg(call, 2)), &depth)) {
        WarnThroughClip(clip, "%s.attachMovie(\"%s\") failed - depth (%d) must be >= 0\n",
                        NameOf(clip).c_str(), exportName.ToCStr(), depth);
        return;
    }
    RIr::CharacterCreateInfo info;
    info.characterDef = character;
    info.resource = character;
    info.bindDef = def;
    // Definition and binding are given explicitly, because an exported character may come from a
    // movie other than the one that owns the clip.
    RIr::DisplayObjectBase* child = RIr::CreateScriptChild(
        clip, ScriptPlacement(uint32_t(character->GetId()), depth), call.Arg(1)->ToString(env), &info, -1);
    if (!child)
        return;
    child->SetAcceptTimelineMoves(false);
    // The init object is read with exactly four arguments; a call with five ignores it.
    if (call.argCount == 4)
        ApplyInitObject(env, child, call.Arg(3));
    // Clips from movies below version 6 still get the child, but the result stays undefined.
    if (VersionOf(clip) >= 6)
        SetChildResult(call, child);
}

// A sprite showing the BitmapData's image (from SWF 8): the image wrapped as a one-frame movie
// whose data holds the movie the image came from, rooted in a sprite placed at the depth.
void AttachBitmap(const FnCall& call) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    RIr::MovieImpl* movie = clip ? MovieOf(clip) : nullptr;
    if (!movie || call.argCount < 2 || VersionOf(clip) < 8)
        return;
    Environment* env = call.env;
    Object* object = call.Arg(0)->ToObject(env);
    if (!object || object->GetObjectType() != ObjectType::kBitmapData) {
        WarnThroughClip(clip, "%s.attachBitmap() failed - the argument is not a BitmapData.\n",
                        NameOf(clip).c_str());
        return;
    }
    AddRefObject(object); // the conversions below may run script
    auto* bitmap = static_cast<BitmapDataObject*>(object);
    RIr::ImageResource* image = bitmap->GetImageResource();
    int32_t depth = 0;
    // The cases form one chain without early returns, so each of them reaches the release at the
    // end that matches the AddRefObject above.
    if (!image || !image->GetImage()) {
        WarnThroughClip(clip, "%s.attachBitmap() failed - no image set in BitmapData.\n",
                        NameOf(clip).c_str());
    } else if (!ScriptDepthToInternal(double(DepthArg(call, 1)), &depth)) {
        WarnThroughClip(clip, "%s.attachBitmap() failed - depth (%d) must be >= 0\n", NameOf(clip).c_str(),
                        depth);
    } else {
        // Smoothing is the fourth argument; the third is not read.
        const bool smoothing = call.argCount >= 4 && call.Arg(3)->ToBool(env);
        PlaceBitmap(env, clip, movie, bitmap, ScriptPlacement(kAttachedBitmapId, depth), smoothing);
    }
    ReleaseObject(object);
}

// The sound of a NetStream object goes to the clip through the video state's player; this host
// has none for script-2 movies, so only the missing argument is reported.
void AttachAudio(const FnCall& call) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    if (call.argCount < 1)
        call.env->LogScriptError("%s.attachAudio() needs one Argument\n", NameOf(clip).c_str());
}

void DuplicateMovieClip(const FnCall& call) {
    call.result->SetUndefined();
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 2)
        return;
    Environment* env = call.env;
    // The copy is placed beside the clip, so a clip whose parent is no sprite, such as a root,
    // cannot be duplicated.
    auto* parent = dynamic_cast<RIr::Sprite*>(clip->GetParent());
    int32_t depth = 0;
    RIr::DisplayObjectBase* child = nullptr;
    if (parent && ScriptDepthToInternal(double(DepthArg(call, 1)), &depth)) {
        // The copy takes over the current colour transform, matrix, ratio and clip depth, so it
        // appears where the source stands now and not where the timeline first placed it.
        RIr::PlaceObjectInfo place = ScriptPlacement(uint32_t(clip->GetId()), depth);
        place.cxform = clip->GetCxform();
        place.matrix = clip->GetMatrix();
        place.ratio = clip->GetRatio();
        place.clipDepth = clip->GetClipDepth();
        // The clip's own character: its definition and binding.
        RIr::CharacterCreateInfo info;
        info.characterDef = dynamic_cast<RIr::CharacterDef*>(clip->GetDefinition());
        info.resource = info.characterDef;
        info.bindDef = clip->GetResourceMovieDef();
        // When the definition is no CharacterDef, null is passed and the child is created from its
        // id alone.
        child = RIr::CreateScriptChild(parent, place, call.Arg(0)->ToString(env),
                                       info.characterDef ? &info : nullptr, -1);
        // A child that cannot be interactive stays in the display list but is not offered to the
        // init step or returned as a clip.
        if (child && !child->IsInteractive())
            child = nullptr;
        if (child && call.argCount == 3)
            ApplyInitObject(env, child, call.Arg(2));
    }
    if (VersionOf(clip) >= 6)
        SetChildResult(call, child);
}

// createEmptyMovieClip and createTextField: the child, whatever the version.
RIr::DisplayObjectBase* CreateBlankChild(const FnCall& call, uint32_t characterId) {
    // Reads arguments 0 and 1 without counting them, so callers have to check argCount first.
    RIr::Sprite* clip = ClipOf(call);
    int32_t depth = 0;
    if (!clip || !ScriptDepthToInternal(double(DepthArg(call, 1)), &depth))
        return nullptr;
    RIr::CharacterCreateInfo info;
    const RIr::CharacterCreateInfo* given = nullptr;
    // An empty clip belongs to no file, so the movie root supplies its definition, while the
    // binding stays that of the parent clip. A text field needs no such help and is created from
    // its id.
    if (characterId == kEmptyClipId) {
        MovieRoot* root = MovieRoot::FromMovie(clip->GetMovieImpl());
        info.characterDef = root ? root->GetEmptySpriteDef() : nullptr;
        info.resource = info.characterDef;
        info.bindDef = clip->GetResourceMovieDef();
        if (!info.characterDef)
            return nullptr;
        given = &info;
    }
    RIr::DisplayObjectBase* child = RIr::CreateScriptChild(clip, ScriptPlacement(characterId, depth),
                                                           call.Arg(0)->ToString(call.env), given, -1);
    if (child)
        child->SetAcceptTimelineMoves(false);
    return child;
}

void CreateEmptyMovieClip(const FnCall& call) {
    call.result->SetUndefined();
    if (call.argCount < 2)
        return;
    if (RIr::DisplayObjectBase* child = CreateBlankChild(call, kEmptyClipId))
        SetChildResult(call, child);
}

void CreateTextField(const FnCall& call) {
    call.result->SetUndefined();
    // Name, depth, x, y, width and height are all required.
    if (call.argCount < 6)
        return;
    RIr::DisplayObjectBase* child = CreateBlankChild(call, kTextFieldId);
    if (!child)
        return;
    if (DisplayGlue* glue = DisplayGlue::FromDisplayObject(child)) {
        const int32_t members[4] = {DisplayGlue::kMemberX, DisplayGlue::kMemberY, DisplayGlue::kMemberWidth,
                                    DisplayGlue::kMemberHeight};
        // The arguments after name and depth follow the order of the table: i = 0 sets x from
        // argument 2 and i = 3 sets the height from argument 5.
        for (int32_t i = 0; i < 4; ++i)
            glue->SetStandardMember(call.env, members[i], *call.Arg(2 + i), false);
    }
    SetChildResult(call, child);
}

void RemoveMovieClip(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    // Clips below the offset have a negative script depth. They are refused with a warning, so
    // script has to raise such a clip with swapDepths before it can be removed.
    if (clip->GetDepth() < kScriptDepthOffset) {
        WarnThroughClip(clip, "%s.removeMovieClip() failed - depth must be >= 0\n", NameOf(clip).c_str());
        return;
    }
    RIr::DisplayObjectBase* parent = clip->GetParent();
    // Removal can release the clip, so it has to be the last step and nothing may touch the clip
    // afterwards.
    if (parent && parent->IsContainer())
        static_cast<RIr::DisplayObjContainer*>(parent)->RemoveDisplayObjectAtDepth(clip->GetDepth(),
                                                                                   clip->GetId());
}

// --- drawing: pixels to twips, alphas in percent ---

float Twips(const FnCall& call, int32_t i) {
    // Fractions survive: 1.5 pixels are 30 twips.
    return float(call.Arg(i)->ToNumber(call.env)) * 20.0f;
}

// A percentage as the alpha byte: scaled, clamped, truncated (NaN gives 0).
uint32_t AlphaByte(double percent) {
    float a = float(percent) * 255.0f / 100.0f;
    // The negated comparison is true for NaN as well, which a plain a <= 0 would let through to
    // the integer cast. An alpha of 50 gives 127.5 and so 127.
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255u : uint32_t(a);
}

// The colour of argument i with the alpha of argument i + 1, or opaque without one.
uint32_t ColourArg(const FnCall& call, int32_t i) {
    uint32_t colour = call.Arg(i)->ToUInt32(call.env);
    // The percentage replaces whatever the colour had in its top byte: 0x00FF00 with alpha 50
    // gives 0x7F00FF00.
    if (call.argCount > i + 1)
        return (colour & 0xFFFFFF) | (AlphaByte(call.Arg(i + 1)->ToNumber(call.env)) << 24);
    return colour | 0xFF000000u;
}

// The drawing context of the call's clip (made on first use) with its state bits cleared and,
// when path, a new path started; null without a clip.
RIr::DrawingContext* DrawingFrame(RIr::Sprite* clip, bool path, bool newShape) {
    RIr::DrawingContext* drawing = clip->GetDrawingContext();
    if (!drawing)
        return nullptr;
    clip->ClearStateBits2And3();
    // Style methods pass true for newShape and moveTo passes false; lineTo and curveTo do not come
    // here, as they extend the path already open.
    if (path)
        drawing->AcquirePath(newShape);
    return drawing;
}

void Clear(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    if (RIr::DrawingContext* drawing = clip->GetDrawingContext())
        drawing->Clear();
    clip->ClearStateBits2And3();
}

void BeginFill(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    // Without a colour a new path begins with no fill selected.
    if (call.argCount < 1) {
        if (RIr::DrawingContext* drawing = DrawingFrame(clip, true, true))
            drawing->ResetFillIndices();
        return;
    }
    // The arguments are converted before the path is acquired, since the conversions can run
    // script that draws on the same clip.
    uint32_t colour = ColourArg(call, 0);
    if (RIr::DrawingContext* drawing = DrawingFrame(clip, true, true))
        drawing->BeginFill(colour);
}

void BeginGradientFill(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    RIr::DrawingContext* drawing = clip ? DrawingFrame(clip, true, true) : nullptr;
    if (!drawing)
        return;
    // The open fill is closed first: closing it after would drop the new one with it.
    drawing->StartFill();
    RIr::ComplexFill* fill = drawing->CreateNewComplexFill();
    // The fill exists before its arguments are checked, so a call with unusable arrays still
    // leaves an open fill, just one without a gradient.
    if (fill)
        ReadGradientArguments(call, fill);
}

void LineGradientStyle(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    RIr::DrawingContext* drawing = clip ? DrawingFrame(clip, true, true) : nullptr;
    if (!drawing)
        return;
    if (RIr::ComplexFill* fill = drawing->CreateLineComplexFill())
        ReadGradientArguments(call, fill);
}

// A BitmapData's image as the fill: kind 0x42 unless repeat and smoothing say otherwise; a
// Matrix second argument, else the identity.
void BeginBitmapFill(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 1)
        return;
    Environment* env = call.env;
    Object* object = call.Arg(0)->ToObject(env);
    if (!object || object->GetObjectType() != ObjectType::kBitmapData)
        return;
    // Held because the matrix, repeat and smoothing conversions below may run script that lets go
    // of the BitmapData.
    Ptr<RIr::ImageResource> image(static_cast<BitmapDataObject*>(object)->GetImageResource());
    if (!image)
        return;
    Render::Matrix2x4 matrix;
    if (call.argCount >= 2) {
        Object* m = call.Arg(1)->ToObject(env);
        if (m && m->GetObjectType() == ObjectType::kMatrix)
            m->ReadMatrix(env, &matrix);
    }
    int32_t kind = RIr::DrawingContext::kBitmapFillRepeat;
    // Repeat is on and smoothing off until arguments say otherwise. A third argument of false
    // selects kBitmapFillClip; true for both the third and the fourth selects
    // kBitmapFillRepeatSmooth.
    if (call.argCount >= 3) {
        const bool repeat = call.Arg(2)->ToBool(env);
        const bool smooth = call.argCount >= 4 && call.Arg(3)->ToBool(env);
        kind = smooth
                   ? (repeat ? RIr::DrawingContext::kBitmapFillRepeatSmooth
                             : RIr::DrawingContext::kBitmapFillClipSmooth)
                   : (repeat ? RIr::DrawingContext::kBitmapFillRepeat : RIr::DrawingContext::kBitmapFillClip);
    }
    if (RIr::DrawingContext* drawing = DrawingFrame(clip, true, true))
        drawing->BeginBitmapFill(kind, image.Get(), matrix);
}

void EndFill(const FnCall& call) {
    if (RIr::Sprite* clip = ClipOf(call))
        if (RIr::DrawingContext* drawing = DrawingFrame(clip, true, true))
            drawing->EndFill();
}

// Exact, case-sensitive names; anything else the default.
uint32_t ScaleModeOf(const char* text) {
    return std::strcmp(text, "none") == 0         ? 6
           : std::strcmp(text, "vertical") == 0   ? 4
           : std::strcmp(text, "horizontal") == 0 ? 2
                                                  : 0;
}

// Matched as exactly as the scale modes: "round" has no entry of its own and gets 0, the same as
// an unknown word.
uint32_t CapsOf(const char* text) {
    return std::strcmp(text, "none") == 0 ? 0x140 : std::strcmp(text, "square") == 0 ? 0x280 : 0;
}

uint32_t JointsOf(const char* text) {
    return std::strcmp(text, "miter") == 0 ? 0x20 : std::strcmp(text, "bevel") == 0 ? 0x10 : 0;
}

void LineStyle(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip)
        return;
    RIr::DrawingContext* drawing = clip->GetDrawingContext();
    if (!drawing)
        return;
    // Fetching the context directly, not through DrawingFrame, lets a call without arguments leave
    // the clip untouched when there is no line style to clear.
    if (call.argCount < 1) {
        if (drawing->IsLineStyleEmpty())
            return;
        clip->ClearStateBits2And3();
        // The new path is started before the style is cleared, so the lines drawn so far keep
        // theirs.
        drawing->AcquirePath(false);
        drawing->ClearLineStyle();
        return;
    }
    Environment* env = call.env;
    double thickness = call.Arg(0)->ToNumber(env);
    // The colour defaults to opaque black. ColourArg also takes in the alpha, argument 2, which is
    // why the next index read is 3.
    uint32_t colour = call.argCount >= 2 ? ColourArg(call, 1) : 0xFF000000u;
    bool hinting = call.argCount >= 4 && call.Arg(3)->ToBool(env);
    uint32_t scale = call.argCount >= 5 ? ScaleModeOf(call.Arg(4)->ToString(env).ToCStr()) : 0;
    uint32_t caps = call.argCount >= 6 ? CapsOf(call.Arg(5)->ToString(env).ToCStr()) : 0;
    uint32_t joints = call.argCount >= 7 ? JointsOf(call.Arg(6)->ToString(env).ToCStr()) : 0;
    // The limit is 3 when not given and otherwise kept within 1 to 255: 0.5 becomes 1 and 300
    // becomes 255.
    float miter = 3.0f;
    if (call.argCount >= 8) {
        miter = float(call.Arg(7)->ToNumber(env));
        miter = miter >= 255.0f ? 255.0f : miter > 1.0f ? miter : 1.0f; // NaN gives 1
    }
    // Thickness goes from pixels to twips, so a line of 1 is passed on as 20.
    drawing->SetLineStyle(float(thickness) * 20.0f, colour, hinting, scale, caps, joints, miter);
}

void MoveTo(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 2)
        return;
    // Moving starts a new path, but not a new shape, so the current styles carry on.
    if (RIr::DrawingContext* drawing = DrawingFrame(clip, true, false)) {
        drawing->MoveTo(Twips(call, 0), Twips(call, 1));
        clip->ClearStateBits2And3();
    }
}

void LineTo(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 2)
        return;
    // Continues the current path from the last point, without the path step that moveTo makes.
    if (RIr::DrawingContext* drawing = clip->GetDrawingContext()) {
        drawing->LineTo(Twips(call, 0), Twips(call, 1));
        clip->ClearStateBits2And3();
    }
}

void CurveTo(const FnCall& call) {
    RIr::Sprite* clip = ClipOf(call);
    if (!clip || call.argCount < 4)
        return;
    if (RIr::DrawingContext* drawing = clip->GetDrawingContext()) {
        // The first pair is the control point of the curve and the second its end point.
        drawing->CurveTo(Twips(call, 0), Twips(call, 1), Twips(call, 2), Twips(call, 3));
        clip->ClearStateBits2And3();
    }
}

// In the prototype's order; loading and text snapshots come later.
const MethodEntry kMovieClipMethods[] = {
    {"play", Play},
    {"stop", Stop},
    {"gotoAndStop", GotoAndStop},
    {"gotoAndPlay", GotoAndPlay},
    {"nextFrame", NextFrame},
    {"prevFrame", PrevFrame},
    {"getBytesLoaded", GetBytesLoaded},
    {"getBytesTotal", GetBytesTotal},
    {"getBounds", GetBounds},
    {"getRect", GetRect},
    {"localToGlobal", LocalToGlobal},
    {"globalToLocal", GlobalToLocal},
    {"hitTest", HitTest},
    {"attachBitmap", AttachBitmap},
    {"attachMovie", AttachMovie},
    {"attachAudio", AttachAudio},
    {"duplicateMovieClip", DuplicateMovieClip},
    {"removeMovieClip", RemoveMovieClip},
    {"createEmptyMovieClip", CreateEmptyMovieClip},
    {"createTextField", CreateTextField},
    {"getDepth", GetDepth},
    {"swapDepths", SwapDepths},
    {"getNextHighestDepth", GetNextHighestDepth},
    {"getInstanceAtDepth", GetInstanceAtDepth},
    {"getTextSnapshot", MovieClipGetTextSnapshot},
    {"getSWFVersion", GetSWFVersion},
    {"startDrag", StartDrag},
    {"stopDrag", StopDrag},
    {"setMask", SetMask},
    {"clear", Clear},
    {"beginFill", BeginFill},
    {"beginGradientFill", BeginGradientFill},
    {"beginBitmapFill", BeginBitmapFill},
    {"lineGradientStyle", LineGradientStyle},
    {"endFill", EndFill},
    {"lineStyle", LineStyle},
    {"moveTo", MoveTo},
    {"lineTo", LineTo},
    {"curveTo", CurveTo},
    {"loadMovie", MovieClipLoadMovie},
    {"unloadMovie", MovieClipUnloadMovie},
    {"loadVariables", MovieClipLoadVariables},
    {nullptr, nullptr},
};

// Empty because a clip made with new has no sprite behind it to set up.
void MovieClipConstructor(const FnCall&) {}

Object* CreateMovieClipObject(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) Object(global->GetCollector());
}

FunctionRef BuildMovieClipClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(
        global, {BuiltinNames::kMovieClip, MovieClipConstructor, CreateMovieClipObject, kMovieClipMethods});
}

} // namespace

bool ScriptDepthToInternal(double scriptDepth, int32_t* internal) {
    // Truncated to 32 bits as the script's integer conversion does, then offset.
    Value v(scriptDepth);
    // Added unsigned, so a sum below zero wraps to a very large number and the one comparison
    // below rejects both ends of the range. Script depths from -kScriptDepthOffset upwards pass.
    // The output is written even when the answer is false. The conversion needs no environment
    // because the value is a plain number.
    uint32_t depth = uint32_t(v.ToInt32(nullptr)) + uint32_t(kScriptDepthOffset);
    *internal = int32_t(depth);
    return depth <= kMaxInternalDepth;
}

// Makes the depth method reachable from other classes, as GetDepth itself is local to the unnamed
// namespace.
void GetDisplayObjectDepth(const FnCall& call) {
    GetDepth(call);
}

bool RegisterMovieClipClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("MovieClip"), BuildMovieClipClass);
}

} // namespace AS2
} // namespace Rediduduv
