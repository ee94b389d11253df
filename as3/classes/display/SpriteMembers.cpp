// The members of flash.display.Sprite: button mode, the hand cursor, dragging with mouse 0 and
// the drop target. A sprite without a player object answers its type's default and changes
// nothing.
#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/Graphics.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MouseDragState.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr float kSpriteTwipsPerPixel = 20.0f;

AS3DisplayObj* SpriteGlueOf(const AS3Value& self) {
    return self.IsObject() ? AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(self.AsObject()))
                           : nullptr;
}

RIr::Sprite* SpriteSpriteOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    RIr::DisplayObjectBase* d = object ? object->GetDisplayObject() : nullptr;
    return d && d->IsSprite() ? static_cast<RIr::Sprite*>(d) : nullptr;
}

RIr::MovieImpl* SpriteMovieOf(const AS3Value& self) {
    AS3DisplayObj* glue = SpriteGlueOf(self);
    MovieRootServices* root = glue ? glue->GetMovieRoot() : nullptr;
    return root ? root->GetMovie() : nullptr;
}

void SpriteGetButtonMode(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3DisplayObj* glue = SpriteGlueOf(self);
    result.SetBool(glue && glue->IsButtonMode());
}
void SpriteSetButtonMode(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (AS3DisplayObj* glue = SpriteGlueOf(self))
        glue->SetButtonMode(argc > 0 && argv[0].ToBoolean());
}

// True only when script has set the value and it is on.
void GetUseHandCursor(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = SpriteSpriteOf(self);
    constexpr uint32_t both =
        RIr::InteractiveObject::kHandCursorValue | RIr::InteractiveObject::kHandCursorSet;
    result.SetBool(sprite && (sprite->GetInteractiveFlags() & both) == both);
}
void SetUseHandCursor(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::Sprite* sprite = SpriteSpriteOf(self);
    if (!sprite)
        return;
    if (argc > 0 && argv[0].ToBoolean())
        sprite->SetInteractiveFlags(RIr::InteractiveObject::kHandCursorValue |
                                    RIr::InteractiveObject::kHandCursorSet);
    else
        sprite->SetInteractiveFlags(RIr::InteractiveObject::kHandCursorSet,
                                    RIr::InteractiveObject::kHandCursorValue);
}

// startDrag(lockCenter, bounds): a drag of mouse 0 already running is left in place.
void SpriteStartDrag(VM&, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    RIr::Sprite* sprite = SpriteSpriteOf(self);
    RIr::MovieImpl* movie = SpriteMovieOf(self);
    if (!sprite || !movie || movie->IsDragging(0))
        return;
    RIr::MouseDragState drag;
    drag.target = sprite;
    if (argc > 1) {
        if (RectangleInstance* bounds = RectangleInstance::FromValue(argv[1])) {
            drag.constrain = 1;
            const float left = float(bounds->X()) * kSpriteTwipsPerPixel;
            const float top = float(bounds->Y()) * kSpriteTwipsPerPixel;
            drag.constraint =
                Render::RectF(left, top, float(bounds->X() + bounds->Width()) * kSpriteTwipsPerPixel,
                              float(bounds->Y() + bounds->Height()) * kSpriteTwipsPerPixel);
        }
    }
    const RIr::MouseState* mouse = movie->GetMouseStateRecord(0);
    drag.Init(argc > 0 && argv[0].ToBoolean(), 0,
              mouse ? Render::PointF(mouse->x, mouse->y) : Render::PointF(0.0f, 0.0f));
    movie->SetDragState(drag);
    // A drag keeps a stopped sprite advancing: its place in the optimized play list is rechecked.
    sprite->UpdateOptimizedPlayList();
}

// Ends mouse 0's drag whatever it drags.
void SpriteStopDrag(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    RIr::MovieImpl* movie = SpriteMovieOf(self);
    if (!movie)
        return;
    movie->StopDrag(0);
    if (RIr::Sprite* sprite = SpriteSpriteOf(self))
        // A drag keeps a stopped sprite advancing: its place in the optimized play list is rechecked.
    sprite->UpdateOptimizedPlayList();
}

// The topmost object under mouse 0 other than this sprite, its script object made if needed.
void GetDropTarget(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::Sprite* sprite = SpriteSpriteOf(self);
    RIr::MovieImpl* movie = SpriteMovieOf(self);
    const RIr::MouseState* mouse = movie ? movie->GetMouseStateRecord(0) : nullptr;
    if (!sprite || !mouse)
        return;
    Ptr<RIr::InteractiveObject> top =
        movie->GetTopMostEntity(Render::PointF(mouse->x, mouse->y), 0, true, sprite);
    if (AS3Object* script = ScriptObjectOf(top.Get()))
        result.SetObject(script);
}

// The hit area's script object when it is a Sprite or a MovieClip (a Loader's sprite is not).
void SpriteGetHitArea(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::Sprite* sprite = SpriteSpriteOf(self);
    RIr::Sprite* area = sprite ? sprite->GetHitAreaSprite() : nullptr;
    AS3DisplayObj* glue = area ? AS3DisplayObj::FromDisplayObject(area) : nullptr;
    if (glue && glue->GetScriptObject() &&
        (glue->GetKind() == AS3DisplayObj::kKindSprite || glue->GetKind() == AS3DisplayObj::kKindMovieClip))
        result.SetObject(glue->GetScriptObject());
}

// Null clears the hit area; another sprite's player object becomes it.
void SpriteSetHitArea(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::Sprite* sprite = SpriteSpriteOf(self);
    if (!sprite)
        return;
    RIr::Sprite* area = argc > 0 ? SpriteSpriteOf(argv[0]) : nullptr;
    sprite->SetHitArea(area);
}

} // namespace

// The same Graphics on every read, bound to the sprite's drawing.
void SpriteGraphics(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AS3Object* graphics = GetGraphicsOf(vm, self))
        result.SetObject(graphics);
    else
        result.SetNull();
}

constexpr uint32_t kSpriteGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kSpriteSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

namespace {
const NativeArgType kSpriteArgType = {"Sprite", "flash.display"};
const NativeArgType kGraphicsArgType = {"Graphics", "flash.display"};
const NativeArgType* const kSpriteSigStartDrag[] = {nullptr, &kArgTypeBoolean, &kArgTypeRectangle};
const NativeArgType* const kSpriteSigSprite[] = {&kSpriteArgType};
const NativeArgType* const kSpriteSigVoidOfSprite[] = {nullptr, &kSpriteArgType};
const NativeArgType* const kSpriteSigDisplayObject[] = {&kArgTypeDisplayObject};
const NativeArgType* const kSpriteSigGraphics[] = {&kGraphicsArgType};
} // namespace

const NativeMethodDesc kSpriteMethodTable[kSpriteMethodCount] = {
    {SpriteGetButtonMode, kSigBoolean, "buttonMode", nullptr, kSpriteGet, nullptr},
    {SpriteSetButtonMode, kSigVoidOfBoolean, "buttonMode", nullptr, kSpriteSet, nullptr},
    {GetUseHandCursor, kSigBoolean, "useHandCursor", nullptr, kSpriteGet, nullptr},
    {SetUseHandCursor, kSigVoidOfBoolean, "useHandCursor", nullptr, kSpriteSet, nullptr},
    {SpriteStartDrag, kSpriteSigStartDrag, "startDrag", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 2), nullptr},
    {SpriteStopDrag, kSigVoid, "stopDrag", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {GetDropTarget, kSpriteSigDisplayObject, "dropTarget", nullptr, kSpriteGet, nullptr},
    {SpriteGraphics, kSpriteSigGraphics, "graphics", nullptr, kSpriteGet, nullptr},
    {SpriteGetHitArea, kSpriteSigSprite, "hitArea", nullptr, kSpriteGet, nullptr},
    {SpriteSetHitArea, kSpriteSigVoidOfSprite, "hitArea", nullptr, kSpriteSet, nullptr},
};

} // namespace AS3
} // namespace Rediduduv
