// The members of flash.display.DisplayObject: each property is one call on the player object with
// the unit conversion at the border (twips and percent on the player side). An instance without a
// player object (made by script alone) answers each result type's default and changes nothing.
#include "as3/classes/display/DisplayObjectMembers.h"

#include <cmath>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayEnumClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/filters/BitmapFilter.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/geom/Transform.h"
#include "as3/classes/geom/Vector3D.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Backs the script-visible properties and methods of a display object with native functions that
// share one signature, bound to names by the table at the end. A call arrives with the script
// instance in self, which PlayerOf or DisplayOf turns into the player object; arguments are
// checked and scaled, the player object is asked or changed, and the answer is scaled back into
// result. Parent, root, stage and loader info are found through the glue or the script instance
// instead. No state is kept here between calls. Object getters set result to null first, so an
// early return already carries its answer.
constexpr int32_t kErrorNullArgument = 2007;
constexpr int32_t kErrorTimelineName = 1074;
const uint32_t kLogTypeScriptWarning = 0x24000;

// Gives null when self is not an object, when FromObject finds no display object instance in it,
// or when the instance holds no player object. Callers treat the three cases alike.
RIr::DisplayObjectBase* PlayerOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    return object ? object->GetDisplayObject() : nullptr;
}

// Narrows PlayerOf to the RIr::DisplayObject type, which members such as name, mask and scrollRect
// need. The static_cast checks nothing itself, so IsDisplayObject has to be asked first.
RIr::DisplayObject* DisplayOf(const AS3Value& self) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    return d && d->IsDisplayObject() ? static_cast<RIr::DisplayObject*>(d) : nullptr;
}

// The script object of a player object when its glue has one (never made here).
void SetScriptObjectOf(RIr::DisplayObjectBase* object, AS3Value& result) {
    // Each step may come up empty: no player object, no glue on it, or no script object made yet.
    // All three end in null, so script cannot tell a mask without a script object from no mask.
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    AS3Object* script = glue ? glue->GetScriptObject() : nullptr;
    if (script)
        result.SetObject(script);
    else
        result.SetNull();
}

// A missing argument counts as NaN and still succeeds, so the setter passes NaN on to the player.
// False means the conversion itself failed, and the caller must then leave the object alone.
bool NumberArg(uint32_t argc, AS3Value* argv, double& out) {
    out = NAN;
    return argc == 0 || argv[0].ToNumber(out);
}

// Number properties: a getter of the player's value over a divisor, a setter times a factor.
template <double (RIr::DisplayObjectBase::*Get)() const>
void GetNumber(double scale, const AS3Value& self, AS3Value& result) {
    // The getter is a template argument, so one body serves the number properties and the mouse
    // position. The scale turns player units into script units: a stored z of 200 times 0.05 reads
    // as 10.
    RIr::DisplayObjectBase* d = PlayerOf(self);
    result.SetNumber(d ? (d->*Get)() * scale : 0.0);
}

#define RD_NUMBER_PROPERTY(Name, Getter, Setter, getScale, setScale)                                         \
    void Get##Name(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {                       \
        GetNumber<&RIr::DisplayObjectBase::Getter>(getScale, self, result);                                  \
    }                                                                                                        \
    void Set##Name(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {                    \
        double v = 0;                                                                                        \
        RIr::DisplayObjectBase* d = PlayerOf(self);                                                          \
        if (NumberArg(argc, argv, v) && d)                                                                   \
            d->Setter(v*(setScale));                                                                         \
    }

// Here x, y, width, height and the rotations pass unscaled, while z goes through twips (10 becomes
// 200) and the scales through percent. There is no RotationZ line, because the method table binds
// rotationZ to the Rotation pair.
RD_NUMBER_PROPERTY(X, GetX, SetX, 1.0, 1.0)
RD_NUMBER_PROPERTY(Y, GetY, SetY, 1.0, 1.0)
RD_NUMBER_PROPERTY(Z, GetZ, SetZ, 0.05, 20.0)
RD_NUMBER_PROPERTY(ScaleX, GetXScale, SetXScale, 0.01, 100.0)
RD_NUMBER_PROPERTY(ScaleY, GetYScale, SetYScale, 0.01, 100.0)
RD_NUMBER_PROPERTY(ScaleZ, GetZScale, SetZScale, 0.01, 100.0)
RD_NUMBER_PROPERTY(Rotation, GetRotation, SetRotation, 1.0, 1.0)
RD_NUMBER_PROPERTY(RotationX, GetXRotation, SetXRotation, 1.0, 1.0)
RD_NUMBER_PROPERTY(RotationY, GetYRotation, SetYRotation, 1.0, 1.0)
RD_NUMBER_PROPERTY(Width, GetWidth, SetWidth, 1.0, 1.0)
RD_NUMBER_PROPERTY(Height, GetHeight, SetHeight, 1.0, 1.0)
#undef RD_NUMBER_PROPERTY

void GetMouseX(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    GetNumber<&RIr::DisplayObjectBase::GetMouseX>(1.0, self, result);
}
void GetMouseY(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    GetNumber<&RIr::DisplayObjectBase::GetMouseY>(1.0, self, result);
}

// Divides by 100.0 instead of multiplying by 0.01, which a double cannot hold exactly; a stored 50
// reads as 0.5.
void GetAlpha(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    result.SetNumber(d ? d->GetAlpha() / 100.0 : 0.0);
}
void SetAlpha(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double v = 0;
    RIr::DisplayObjectBase* d = PlayerOf(self);
    if (NumberArg(argc, argv, v) && d)
        d->SetAlpha(v * 100.0); // NaN is ignored, no clamping
}

void GetVisible(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    result.SetBool(d ? d->GetVisible() : false);
}
void SetVisible(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    // A call without an argument hides the object, since the missing value counts as false.
    if (RIr::DisplayObjectBase* d = PlayerOf(self))
        d->SetVisible(argc > 0 && argv[0].ToBoolean());
}

void GetCacheAsBitmap(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    // Answers by the presence of a filter set, not by the flag alone, so an object with filters
    // reads true even if script never asked for caching. SetFilters fits this by keeping a set
    // without filters when the cache flag is on.
    result.SetBool(d && d->GetFilters() != nullptr);
}
void SetCacheAsBitmap(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (RIr::DisplayObjectBase* d = PlayerOf(self))
        d->SetCacheAsBitmap(argc > 0 && argv[0].ToBoolean());
}

void GetBlendMode(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    // An instance without a player object answers the name of mode 0, so script gets a string here
    // and not null.
    result.SetString(vm.GetStringManager().CreateFromCString(BlendModeName(d ? d->GetBlendMode() : 0)));
}
void SetBlendMode(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    if (argc == 0)
        return;
    // Null and undefined are refused before the text conversion, so they never reach the name
    // parser as text. The error is thrown even when there is no player object, because d is tested
    // only at the end.
    if (argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullArgument);
        return;
    }
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    // The conversion comes before the test of d, so a failing conversion shows itself with or
    // without a player object. On failure the blend mode stays as it was.
    if (NativeArgs::ToText(vm, argv[0], name) && d)
        d->SetBlendMode(ParseBlendModeName(name.ToCStr()));
}

// A timeline-placed object keeps a depth of its own; script-placed ones have none.
bool PlacedByTimeline(const RIr::DisplayObject* d) {
    // Both conditions are needed: an object that still has a depth but has lost its parent does
    // not count as placed, and SetName may then rename it.
    return d->GetDepth() >= 0 && d->GetParent() != nullptr;
}

// Tells three cases apart: null for the stage or without a display object, null for an empty name
// flagged kDisplayNoName, and an empty string for an empty name without that flag. The result is a
// new string from the VM's string manager, because the player's name is of another string type.
void GetName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d) {
        result.SetNull();
        return;
    }
    RIr::ASString name = d->GetName();
    // The stage answers no name, though it takes an instance number as every object does.
    if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(d); glue && glue->IsStage()) {
        result.SetNull();
        return;
    }
    if (name.IsEmpty() && (d->GetDisplayFlags() & RIr::DisplayObject::kDisplayNoName))
        result.SetNull();
    else
        result.SetString(vm.GetStringManager().CreateCopyFromCString(name.ToCStr()));
}
void SetName(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d || argc == 0)
        return;
    // Tested before the value is looked at, so renaming a timeline-placed object throws even if
    // the new name is null or could not be converted.
    if (PlacedByTimeline(d)) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorTimelineName);
        return;
    }
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Null skips the conversion and leaves text empty, so assigning null stores an empty name.
    // Undefined is not caught here and goes through ToText like other values.
    if (!argv[0].IsNull() && !NativeArgs::ToText(vm, argv[0], text))
        return;
    // The name has to be made in the string pool of the object's own movie, the reverse of the
    // copy GetName makes. Without a movie or a pool the assignment has no effect.
    RIr::DisplayObjectMovie* movie = d->GetMovieImpl();
    RIr::ASStringPool* pool = movie ? movie->GetStringPool() : nullptr;
    if (pool)
        d->SetName(pool->CreateStringFromChars(text.ToCStr(), text.GetSize()));
}

void GetParent(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    auto* object = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(object);
    AS3DisplayObj* up = glue ? glue->GetParentGlue() : nullptr;
    // A button holding the object as a state is no container: script sees no parent.
    if (!up || !up->AsContainer())
        return;
    // A parent that has no script object yet leaves the result at null; unlike GetStage, nothing
    // is created here.
    if (AS3Object* parent = up->GetScriptObject())
        result.SetObject(parent);
}

void GetRoot(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    if (!object)
        return;
    // An instance with a loader info of its own is the root of its content and answers itself.
    // This test comes before the climb, which starts at the parent and would miss it.
    if (object->GetOwnLoaderInfo()) {
        result.SetObject(object);
        return;
    }
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(object);
    // Climbs from the parent upwards and stops at the first ancestor with a loader info of its
    // own. The nearest one wins, so an object in a movie loaded into another movie answers the
    // inner movie's root.
    for (AS3DisplayObj* up = glue ? glue->GetParentGlue() : nullptr; up; up = up->GetParentGlue()) {
        auto* o = DisplayObjectInstance::FromObject(up->GetScriptObject());
        if (o && o->GetOwnLoaderInfo()) {
            result.SetObject(o);
            return;
        }
    }
}

void GetStage(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    auto* object = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(object);
    // An object that is not on the stage answers null, even if its glue still knows a movie root.
    if (!glue || !glue->IsOnStage() || !glue->GetMovieRoot())
        return;
    AS3Stage* stage = glue->GetMovieRoot()->GetStage();
    AS3DisplayObj* stageGlue = stage ? stage->GetGlue() : nullptr;
    // The stage's script object is made on first demand. The pointer is read again afterwards, so
    // if none came of it the result stays null.
    if (stageGlue && !stageGlue->HasScriptObject())
        stageGlue->CreateObject(true);
    if (AS3Object* script = stageGlue ? stageGlue->GetScriptObject() : nullptr)
        result.SetObject(script);
}

void GetLoaderInfo(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    // Asks the script instance itself and not the player object, so the answer does not depend on
    // PlayerOf finding one.
    AS3Object* info = object ? object->FindLoaderInfo() : nullptr;
    if (info)
        result.SetObject(info);
    else
        result.SetNull();
}

void GetMask(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObject* d = DisplayOf(self);
    SetScriptObjectOf(d ? d->GetMask() : nullptr, result);
}
void SetMask(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d)
        return;
    RIr::DisplayObject* mask = nullptr;
    // Three kinds of argument part here: null, undefined or none clears the mask; a value that is
    // no display object throws; a display object without a usable player object returns and leaves
    // the present mask in place.
    if (argc > 0 && !argv[0].IsNullOrUndefined()) {
        auto* m = argv[0].IsObject() ? DisplayObjectInstance::FromObject(argv[0].AsObject()) : nullptr;
        if (!m) {
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        RIr::DisplayObjectBase* player = m->GetDisplayObject();
        if (!player || !player->IsDisplayObject())
            return;
        mask = static_cast<RIr::DisplayObject*>(player);
    }
    d->SetMask(mask, true);
}

// Adds half a unit away from zero and lets the cast cut towards zero: 2.5 gives 3, -2.5 gives -3
// and 2.4 gives 2. Zero takes the second branch, where -0.5 is cut to 0.
int32_t RoundHalfAway(double v) {
    return v > 0 ? int32_t(v + 0.5) : int32_t(v - 0.5);
}

void GetScrollRect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::DisplayObject* d = DisplayOf(self);
    const RIr::ScrollRectInfo* info = d ? d->GetScrollRect() : nullptr;
    if (!info)
        return;
    // Width and height are rounded from the twip differences, not from the rounded edges. With
    // left 12 and right 29, x is 0.6 and becomes 1, and the width is 17 * 0.05 = 0.85 and becomes
    // 1; subtracting rounded edges would give 1 - 1 = 0.
    MakeRectangle(vm, RoundHalfAway(info->left * 0.05), RoundHalfAway(info->top * 0.05),
                  RoundHalfAway((info->right - info->left) * 0.05),
                  RoundHalfAway((info->bottom - info->top) * 0.05), result);
}
void SetScrollRect(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d)
        return;
    // Null, undefined or no argument removes the scroll rectangle; the player takes a null pointer
    // for that.
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        d->SetScrollRect(nullptr);
        return;
    }
    RectangleInstance* r = RectangleInstance::FromValue(argv[0]);
    if (!r) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    // The player wants two corners in twips, while script gives a corner and a size. A rectangle
    // at (10, 10) of 100 by 50 becomes 200, 200, 2200, 1200. The sums are formed in double and cut
    // to float only at the end.
    const double x = r->X() * 20, y = r->Y() * 20;
    const Render::RectF rect(float(x), float(y), float(x + r->Width() * 20), float(y + r->Height() * 20));
    d->SetScrollRect(&rect);
}

void GetScale9Grid(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d)
        return;
    Render::RectF g;
    d->GetScale9Grid(&g);
    // A grid without a positive width and height counts as no grid and reads as null. Unlike the
    // scroll rectangle, a real grid is handed out unrounded, so fractions of a pixel survive.
    if (g.x1 >= g.x2 || g.y1 >= g.y2)
        return;
    MakeRectangle(vm, g.x1 * 0.05f, g.y1 * 0.05f, (g.x2 - g.x1) * 0.05f, (g.y2 - g.y1) * 0.05f, result);
}
void SetScale9Grid(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d)
        return;
    // Stays default-constructed when the argument is null, undefined or missing, and is passed on
    // in that state; there is no separate call for removing a grid.
    Render::RectF grid;
    if (argc > 0 && !argv[0].IsNullOrUndefined()) {
        RectangleInstance* r = RectangleInstance::FromValue(argv[0]);
        if (!r) {
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        const float x = float(r->X() * 20), y = float(r->Y() * 20);
        grid = Render::RectF(x, y, x + float(r->Width() * 20), y + float(r->Height() * 20));
    }
    d->SetScale9Grid(grid);
}

// Makes a new Transform on each read and ties it to this object through SetTarget. Two reads
// therefore give two different script objects with the same target.
void GetTransform(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    GCPtr<AS3Object> made;
    if (!ConstructGeomObject(vm, "flash.geom.Transform", nullptr, 0, made))
        return;
    TransformInstance* t = dynamic_cast<TransformInstance*>(made.Get());
    if (t && self.IsObject())
        t->SetTarget(static_cast<AS3Object*>(self.AsObject()));
    result.SetObject(made.Get());
}
void SetTransform(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    // The argument is checked before either player object, so a null or wrong value throws even
    // for an instance without one.
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullArgument);
        return;
    }
    TransformInstance* t = TransformInstance::FromValue(argv[0]);
    if (!t) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    // The values come from the player object the Transform is tied to, as they stand at this
    // moment. A Transform without a target object changes nothing.
    RIr::DisplayObjectBase* s = t->GetTarget();
    if (!d || !s)
        return;
    d->SetCxform(s->GetCxform());
    // The receiving object decides which kind of matrix is copied, not the source: a 3D object
    // takes the source's 3D matrix even if the source is flat, and a flat object takes only the 2D
    // one.
    if (d->Is3D())
        d->SetMatrix3D(s->GetMatrix3D());
    else
        d->SetMatrix(s->GetMatrix());
    // View and projection matrices are copied only when the source reports one; otherwise the
    // receiver keeps what it has.
    Render::Matrix3x4 view;
    if (s->GetViewMatrix3D(&view, false))
        d->SetViewMatrix3D(view);
    Render::Matrix4x4 projection;
    if (s->GetProjectionMatrix3D(&projection, false))
        d->SetProjectionMatrix3D(projection);
}

// Filters cross as copies both ways: a filter object changed after the assignment changes nothing
// until the array is assigned again, and objects read back are new ones carrying the records.
void GetFilters(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    if (!FilterArrayFromSet(vm, d ? d->GetFilters() : nullptr, result))
        result.SetNull();
}
void SetFilters(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = PlayerOf(self);
    if (!d)
        return;
    // The array is turned into a fresh set before the object is touched, so a failed conversion
    // leaves the old filters whole. The Ptr holds the set's reference until the function ends.
    Ptr<Render::FilterSet> set = AdoptRef(new Render::FilterSet());
    if (!set)
        return;
    if (argc > 0 && !FilterSetFromArray(vm, argv[0], set.Get()))
        return;
    // The new set replaces the old one, so the cache flag must be carried over or assigning
    // filters would switch caching off. The condition below groups as (count || cache) ? set :
    // null: an empty array removes the set only when caching is off too.
    set->SetCacheAsBitmap(d->GetCacheAsBitmap());
    d->SetFilters(set->GetFilterCount() || set->GetCacheAsBitmap() ? set.Get() : nullptr);
    // Reached only once the filters were replaced, and then also when they were cleared; a failed
    // conversion leaves this setting alone.
    d->SetAcceptTimelineMoves(false);
}

void GetOpaqueBackground(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method DisplayObject::opaqueBackgroundGet() is not implemented\n");
    result.SetUndefined();
}
void SetOpaqueBackground(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (argc == 0 || argv[0].IsNullOrUndefined())
        return;
    if (argv[0].IsString()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        argv[0].AsString(s);
        if (s == vm.GetStringManager().GetNullString())
            return;
    }
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method DisplayObject::opaqueBackgroundSet() is not implemented\n");
}
void GetAccessibility(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(
        &kLogTypeScriptWarning,
        "The method instance::DisplayObject::accessibilityPropertiesGet() is not implemented\n");
    result.SetUndefined();
}
void SetAccessibility(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Log::LogMessageById(
        &kLogTypeScriptWarning,
        "The method instance::DisplayObject::accessibilityPropertiesSet() is not implemented\n");
}

// Coordinate queries --------------------------------------------------------------------------------

Render::Matrix2x4 WorldOf(RIr::DisplayObjectBase* d) {
    Render::Matrix2x4 m;
    d->GetWorldMatrix(&m);
    return m;
}

// The world matrix a stage point test maps through: the movie's root clip stands at the identity
// (on the stage or taken off it), so the points tested against its content are in the clip's
// space; any other chain keeps every matrix.
Render::Matrix2x4 PointTestWorldOf(RIr::DisplayObjectBase* d) {
    // Finds the anchor, which is the stage's root clip or, without a stage, the level 0 object
    // itself, and climbs from d to it. With no anchor, or one that is not above d, the climb ends
    // at null and the full world matrix is used.
    RIr::DisplayObjectMovie* movie = d->GetMovie();
    RIr::DisplayObjectBase* level0 = movie ? movie->GetLevel0Object() : nullptr;
    auto* stage = dynamic_cast<AS3Stage*>(level0);
    RIr::DisplayObjectBase* anchor = stage ? stage->GetRootClip() : level0;
    RIr::DisplayObjectBase* top = d;
    while (top && top != anchor)
        top = top->GetParent();
    if (!top)
        return WorldOf(d);
    // The root clip itself is tested at the identity, so its own position and scale play no part.
    if (top == d)
        return Render::Matrix2x4();
    Render::Matrix2x4 topInverse;
    topInverse.SetInverse(WorldOf(top));
    Render::Matrix2x4 m;
    // Takes the root clip's own matrix out of d's. With the clip at world x 2000 and d at 3000,
    // both unscaled, the product sits at 1000, so a stage point at x 1000 (50 pixels) falls on d's
    // local zero.
    m.SetProduct(WorldOf(d), topInverse);
    return m;
}

// A null return has several meanings: no target given, or a target without a player object, both
// with failed false; or a value of the wrong type, with failed true and the error already thrown.
RIr::DisplayObjectBase* TargetArg(VM& vm, uint32_t argc, AS3Value* argv, bool& failed) {
    failed = false;
    if (argc == 0 || argv[0].IsNullOrUndefined())
        return nullptr;
    auto* t = argv[0].IsObject() ? DisplayObjectInstance::FromObject(argv[0].AsObject()) : nullptr;
    if (!t) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        failed = true;
        return nullptr;
    }
    return t->GetDisplayObject();
}

// Shared by getBounds and getRect, which differ only in the box they ask of the player. Without a
// target, or with the object as its own target, m stays the identity and the box comes back in the
// object's own space.
void BoundsInto(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv, bool rect) {
    result.SetNull();
    bool failed = false;
    RIr::DisplayObjectBase* target = TargetArg(vm, argc, argv, failed);
    RIr::DisplayObjectBase* d = PlayerOf(self);
    if (failed || !d)
        return;
    Render::Matrix2x4 m;
    if (target && target != d) {
        Render::Matrix2x4 inverse;
        inverse.SetInverse(WorldOf(target));
        // Leads from d's space to the world and back into the target's space. With d at world x
        // 2000, the target at 600 and a box from 0 to 400, all unscaled, the box becomes 1400 to
        // 1800, which reads as x 70 and width 20.
        m.SetProduct(WorldOf(d), inverse);
    }
    const Render::Matrix2x4 identity;
    Render::RectF r = rect ? d->GetRectBounds(identity) : d->GetBounds(identity);
    // The answer is an upright box around the transformed corners, so for a turned object it can
    // be larger than the object's own box.
    r = m.TransformRectBounds(r);
    const float x1 = r.x1 * 0.05f, y1 = r.y1 * 0.05f, x2 = r.x2 * 0.05f, y2 = r.y2 * 0.05f;
    MakeRectangle(vm, x1, y1, x2 - x1, y2 - y1, result);
}

void GetBounds(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    BoundsInto(vm, self, result, argc, argv, false);
}
void GetRect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    BoundsInto(vm, self, result, argc, argv, true);
}

// Throws before each null return, one error for a missing or null argument and 1034 for a value of
// another type, so callers need only stop on null.
PointInstance* PointArg(VM& vm, uint32_t argc, AS3Value* argv) {
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullArgument);
        return nullptr;
    }
    PointInstance* p = PointInstance::FromValue(argv[0]);
    if (!p)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return p;
}

void LocalToGlobal(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    PointInstance* p = PointArg(vm, argc, argv);
    RIr::DisplayObject* d = p ? DisplayOf(self) : nullptr;
    if (!d)
        return;
    Render::PointF out(0, 0);
    // The point goes in as twips on the z = 0 plane and comes back out as pixels; a script x of 10
    // enters as 200.
    d->LocalToGlobal(&out, float(p->X()) * 20.0f, float(p->Y()) * 20.0f, 0.0f);
    MakePoint(vm, out.x * 0.05f, out.y * 0.05f, result);
}

void GlobalToLocal(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    PointInstance* p = PointArg(vm, argc, argv);
    RIr::DisplayObject* d = p ? DisplayOf(self) : nullptr;
    if (!d)
        return;
    Render::PointF out(0, 0);
    d->GlobalToLocal(&out, Render::PointF(float(p->X()) * 20.0f, float(p->Y()) * 20.0f));
    MakePoint(vm, out.x * 0.05f, out.y * 0.05f, result);
}

void GlobalToLocal3D(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    PointInstance* p = PointArg(vm, argc, argv);
    RIr::DisplayObject* d = p ? DisplayOf(self) : nullptr;
    if (!d)
        return;
    float out[3] = {0, 0, 0};
    // Takes a flat stage point but answers three coordinates in the object's space, each scaled
    // back from twips. The fourth component of the Vector3D is set to 0.
    d->GlobalToLocal3D(out, Render::PointF(float(p->X()) * 20.0f, float(p->Y()) * 20.0f));
    MakeVector3D(vm, out[0] * 0.05f, out[1] * 0.05f, out[2] * 0.05f, 0.0, result);
}

void Local3DToGlobal(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    // The argument is checked before the object, so a wrong argument throws even for an instance
    // without a player object.
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullArgument);
        return;
    }
    Vector3DInstance* v = Vector3DInstance::FromValue(argv[0]);
    if (!v) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    RIr::DisplayObject* d = DisplayOf(self);
    if (!d)
        return;
    Render::PointF out(0, 0);
    // z is scaled to twips like x and y, so that all three share one unit; the answer is a flat
    // Point and carries no depth.
    d->LocalToGlobal(&out, float(v->X()) * 20.0f, float(v->Y()) * 20.0f, float(v->Z()) * 20.0f);
    MakePoint(vm, out.x * 0.05f, out.y * 0.05f, result);
}

// Empty only when both width and height are zero. A horizontal line with x from 0 to 100 and y
// from 0 to 0 is not empty and can still be hit.
bool IsEmpty(const Render::RectF& r) {
    return r.x1 == r.x2 && r.y1 == r.y2;
}

void HitTestObject(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    RIr::DisplayObjectBase* d = PlayerOf(self);
    if (!d)
        return;
    const Render::Matrix2x4 identity;
    // Tested before the argument is read, so an object without content answers false whatever it
    // is given, and the wrong-type error of TargetArg does not arise then.
    const Render::RectF a = d->GetBounds(identity);
    if (IsEmpty(a))
        return;
    bool failed = false;
    RIr::DisplayObjectBase* o = TargetArg(vm, argc, argv, failed);
    // The failed flag need not be read here, because a missing target, one without a player object
    // and a wrong type all leave the answer at false.
    if (!o)
        return;
    const Render::RectF b = o->GetBounds(identity);
    if (IsEmpty(b))
        return;
    // Both boxes are brought into world space, where they can be compared. The comparison includes
    // the edges, so boxes that merely touch count as a hit: 0 to 200 against 200 to 400 along x is
    // true if they also meet along y.
    const Render::RectF A = WorldOf(d).TransformRectBounds(a);
    const Render::RectF B = WorldOf(o).TransformRectBounds(b);
    result.SetBool(A.y2 >= B.y1 && B.y2 >= A.y1 && B.x2 >= A.x1 && A.x2 >= B.x1);
}

void HitTestPoint(VM&, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    RIr::DisplayObject* d = DisplayOf(self);
    double x = NAN, y = NAN;
    // The coordinates are converted in order and a failed conversion ends the call with false.
    if (!d || (argc > 0 && !argv[0].ToNumber(x)) || (argc > 1 && !argv[1].ToNumber(y)))
        return;
    const bool shapeFlag = argc > 2 && argv[2].ToBoolean();
    const Render::Matrix2x4 identity;
    const Render::RectF bounds = d->GetBounds(identity);
    if (IsEmpty(bounds))
        return;
    const Render::PointF stage(float(x) * 20.0f, float(y) * 20.0f);
    Render::PointF local(0, 0);
    // In a 3D chain a 2D matrix cannot undo the projection, so the player maps the point. This
    // path skips the box test below and leaves the decision to PointTestLocal.
    if (d->IsIn3DChain(true)) {
        d->GlobalToLocal(&local, stage);
    } else {
        // The point is taken back into the object's space and compared with its own box, so a
        // turned object is tested against its turned box. With the object at x 2000 and a box from
        // 0 to 400, stage x 110 becomes 2200 and then local 200, which lies inside along x.
        local = PointTestWorldOf(d).TransformByInverse(stage);
        // For an object with the scale9 flag the plain box is not consulted, neither to reject nor
        // to accept; PointTestLocal decides even without the shape flag.
        if (!d->HasFlag(RIr::DisplayObjectBase::kFlagScale9)) {
            if (local.x < bounds.x1 || local.x > bounds.x2 || local.y < bounds.y1 || local.y > bounds.y2)
                return;
            // Without the shape flag the box alone settles the answer. With it, the box has only
            // sorted out points that lie outside, and the shape test follows.
            if (!shapeFlag) {
                result.SetBool(true);
                return;
            }
        }
    }
    result.SetBool(d->PointTestLocal(local, shapeFlag ? 1 : 0));
}

// The pairs of numbers follow the arguments: 0, 0 for a getter and 1, 1 for a setter or
// one-argument method. hitTestPoint packs its own 2, 3 because its third argument may be left out.
constexpr uint32_t kDOGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kDOSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kDOMethod1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);

// Expands to two table entries, getter then setter, under the same name. The outer braces are
// split across the comma, so one use in the table fills two slots. This form carries no type
// signatures.
#define RD_GETSET(name, Get, Set)                                                                            \
    {Get, nullptr, name, nullptr, kDOGet, nullptr}, {                                                        \
        Set, nullptr, name, nullptr, kDOSet, nullptr                                                         \
    }
// As RD_GETSET, but with a signature for each half; the lists must agree with what the functions
// read and answer.
#define RD_TYPED_GETSET(name, Get, Set, getTypes, setTypes)                                                  \
    {Get, getTypes, name, nullptr, kDOGet, nullptr}, {                                                       \
        Set, setTypes, name, nullptr, kDOSet, nullptr                                                        \
    }
#define RD_NUMBER_GETSET(name, Get, Set)                                                                     \
    {Get, kSigNumber, name, nullptr, kDOGet, nullptr}, {                                                     \
        Set, kSigVoidOfNumber, name, nullptr, kDOSet, nullptr                                                \
    }

// In these lists the result type comes first and the argument types follow. The setters' lists
// start with a null pointer, as a setter has no result.
const NativeArgType* const kDOSigPointOfPoint[] = {&kArgTypePoint, &kArgTypePoint};
const NativeArgType* const kDOSigHitTestPoint[] = {&kArgTypeBoolean, &kArgTypeNumber, &kArgTypeNumber,
                                                   &kArgTypeBoolean};
// Belongs to the one optional argument of hitTestPoint, the shape flag; the table entry packs a
// matching 1 as its last number.
const NativeArgDefault kDOHitTestPointDefaults[] = {{10, 0, 0.0, nullptr}};
const NativeArgType kDOTransformType = {"Transform", "flash.geom"};
const NativeArgType* const kDOSigRectangle[] = {&kArgTypeRectangle};
const NativeArgType* const kDOSigVoidOfRectangle[] = {nullptr, &kArgTypeRectangle};
const NativeArgType* const kDOSigDisplayObject[] = {&kArgTypeDisplayObject};
const NativeArgType* const kDOSigVoidOfDisplayObject[] = {nullptr, &kArgTypeDisplayObject};
const NativeArgType* const kDOSigArray[] = {&kArgTypeArray};
const NativeArgType* const kDOSigVoidOfArray[] = {nullptr, &kArgTypeArray};
const NativeArgType* const kDOSigTransform[] = {&kDOTransformType};
const NativeArgType* const kDOSigVoidOfTransform[] = {nullptr, &kDOTransformType};
const NativeArgType* const kDOSigRectangleOfDisplayObject[] = {&kArgTypeRectangle, &kArgTypeDisplayObject};
const NativeArgType* const kDOSigBooleanOfDisplayObject[] = {&kArgTypeBoolean, &kArgTypeDisplayObject};

} // namespace

// The array size is fixed by kDisplayObjectMethodCount, so the constant must change with the list:
// a surplus entry does not compile, while a missing one leaves a zeroed entry at the end. The
// get/set macros count twice: 24 pairs, 6 read-only properties and 8 methods make 62 entries.
// rotation and rotationZ share one pair of functions, so they always read alike.
const NativeMethodDesc kDisplayObjectMethodTable[kDisplayObjectMethodCount] = {
    RD_GETSET("accessibilityProperties", GetAccessibility, SetAccessibility),
    RD_NUMBER_GETSET("alpha", GetAlpha, SetAlpha),
    RD_TYPED_GETSET("blendMode", GetBlendMode, SetBlendMode, kSigString, kSigVoidOfString),
    RD_TYPED_GETSET("cacheAsBitmap", GetCacheAsBitmap, SetCacheAsBitmap, kSigBoolean, kSigVoidOfBoolean),
    RD_TYPED_GETSET("filters", GetFilters, SetFilters, kDOSigArray, kDOSigVoidOfArray),
    RD_NUMBER_GETSET("height", GetHeight, SetHeight),
    {GetLoaderInfo, nullptr, "loaderInfo", nullptr, kDOGet, nullptr},
    RD_TYPED_GETSET("mask", GetMask, SetMask, kDOSigDisplayObject, kDOSigVoidOfDisplayObject),
    {GetMouseX, kSigNumber, "mouseX", nullptr, kDOGet, nullptr},
    {GetMouseY, kSigNumber, "mouseY", nullptr, kDOGet, nullptr},
    RD_TYPED_GETSET("name", GetName, SetName, kSigString, kSigVoidOfString),
    RD_GETSET("opaqueBackground", GetOpaqueBackground, SetOpaqueBackground),
    {GetParent, nullptr, "parent", nullptr, kDOGet, nullptr},
    {GetRoot, nullptr, "root", nullptr, kDOGet, nullptr},
    RD_NUMBER_GETSET("rotation", GetRotation, SetRotation),
    RD_NUMBER_GETSET("rotationX", GetRotationX, SetRotationX),
    RD_NUMBER_GETSET("rotationY", GetRotationY, SetRotationY),
    RD_NUMBER_GETSET("rotationZ", GetRotation, SetRotation),
    RD_TYPED_GETSET("scale9Grid", GetScale9Grid, SetScale9Grid, kDOSigRectangle, kDOSigVoidOfRectangle),
    RD_NUMBER_GETSET("scaleX", GetScaleX, SetScaleX),
    RD_NUMBER_GETSET("scaleY", GetScaleY, SetScaleY),
    RD_NUMBER_GETSET("scaleZ", GetScaleZ, SetScaleZ),
    RD_TYPED_GETSET("scrollRect", GetScrollRect, SetScrollRect, kDOSigRectangle, kDOSigVoidOfRectangle),
    {GetStage, nullptr, "stage", nullptr, kDOGet, nullptr},
    RD_TYPED_GETSET("transform", GetTransform, SetTransform, kDOSigTransform, kDOSigVoidOfTransform),
    RD_TYPED_GETSET("visible", GetVisible, SetVisible, kSigBoolean, kSigVoidOfBoolean),
    RD_NUMBER_GETSET("width", GetWidth, SetWidth),
    RD_NUMBER_GETSET("x", GetX, SetX),
    RD_NUMBER_GETSET("y", GetY, SetY),
    RD_NUMBER_GETSET("z", GetZ, SetZ),
    {GetBounds, kDOSigRectangleOfDisplayObject, "getBounds", nullptr, kDOMethod1, nullptr},
    {GetRect, kDOSigRectangleOfDisplayObject, "getRect", nullptr, kDOMethod1, nullptr},
    {GlobalToLocal, kDOSigPointOfPoint, "globalToLocal", nullptr, kDOMethod1, nullptr},
    {GlobalToLocal3D, nullptr, "globalToLocal3D", nullptr, kDOMethod1, nullptr},
    {HitTestObject, kDOSigBooleanOfDisplayObject, "hitTestObject", nullptr, kDOMethod1, nullptr},
    {HitTestPoint, kDOSigHitTestPoint, "hitTestPoint", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 2, 3, 1), kDOHitTestPointDefaults},
    {LocalToGlobal, kDOSigPointOfPoint, "localToGlobal", nullptr, kDOMethod1, nullptr},
    {Local3DToGlobal, nullptr, "local3DToGlobal", nullptr, kDOMethod1, nullptr},
};
#undef RD_GETSET
#undef RD_NUMBER_GETSET
#undef RD_TYPED_GETSET

} // namespace AS3
} // namespace Rediduduv
