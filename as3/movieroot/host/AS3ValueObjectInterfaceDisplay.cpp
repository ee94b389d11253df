// AS3ValueObjectInterface's display operations: parent, geometry, matrices, colour transform,
// text, children made for the host, timeline moves, text form and user data.
#include "as3/movieroot/host/AS3ValueObjectInterface.h"

#include <cmath>
#include <cstring>
#include <new>

#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "rir/display/Sprite.h"
#include "rir/load/data/FrameTimeline.h"

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/AS3Object.h"
#include "kernel/heap/Memory.h"
#include "rir/movie/MovieImpl.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using RIr::Value;

// A payload is the object's address as an integer, so 0 gives null. The cast checks nothing;
// DisplayOf adds the class check for operations that need a display object.
AS3Object* DisplayObjectOf(uint64_t payload) {
    return reinterpret_cast<AS3Object*>(uintptr_t(payload));
}

// The memory statistic of user-data links.
constexpr uint32_t kStatUserDataLink = 338;

} // namespace

// User data ---------------------------------------------------------------------------------------

// The link holds its object: a link keyed by an object that died could match a new object made
// at the same address.
struct AS3ValueObjectInterface::UserDataLink {
    // Kept so that RemoveLink can hand the movie to OnDetach without asking the root again.
    RIr::MovieImpl* movie;
    // Not freed with the link: RemoveLink only clears its owner and calls OnDetach, which leaves
    // the data's lifetime to the other side.
    UserData* data;
    GCPtr<AS3Object> object;
    UserDataLink* next;
};

// A linear walk that compares addresses. SetUserData removes an object's old link before adding a
// new one, so there is at most one match.
AS3ValueObjectInterface::UserDataLink* AS3ValueObjectInterface::FindLink(AS3Object* object) const {
    for (UserDataLink* link = links_; link; link = link->next)
        if (link->object.Get() == object)
            return link;
    return nullptr;
}

// The link must come from links_: it is destroyed and freed at the end whether or not the walk met
// it.
void AS3ValueObjectInterface::RemoveLink(UserDataLink* link) {
    // Walking the address of each next pointer lets the head and a middle link be cut out by the
    // same assignment. The link leaves the list before the callbacks run, so a lookup made from
    // OnDetach no longer finds it.
    for (UserDataLink** at = &links_; *at; at = &(*at)->next) {
        if (*at != link)
            continue;
        *at = link->next;
        break;
    }
    if (link->data) {
        // The owner is cleared before OnDetach, so the data is already ownerless when it is told.
        // The link has to outlive both calls because its movie and object are still read here.
        link->data->SetOwner(nullptr, nullptr, false);
        link->data->OnDetach(link->movie, link->object.Get());
    }
    // The link was built by placement new, so its destructor is run by hand; that lets go of the
    // held object before the raw block is freed.
    link->~UserDataLink();
    Memory::Free(link);
}

// Replaces whatever data the object had. The result is the new link as an opaque pointer, or null
// when the object is null, the data is null or no memory was found.
void* AS3ValueObjectInterface::SetUserData(uint64_t object, UserData* data, bool isDisplayObject) {
    AS3Object* o = DisplayObjectOf(object);
    if (!o)
        return nullptr;
    // This happens before the null test on data, so passing null is how user data is cleared.
    // Setting the same data again also detaches it first, and it gets an OnDetach call.
    if (UserDataLink* old = FindLink(o))
        RemoveLink(old);
    // No data: the object keeps no link.
    if (!data)
        return nullptr;
    // Without a context the block comes from the general allocator instead. RemoveLink frees both
    // kinds with Memory::Free.
    Heap* heap = root_->GetContext() ? root_->GetContext()->GetHeap() : nullptr;
    void* block = heap ? Memory::AllocInHeap(heap, sizeof(UserDataLink), kStatUserDataLink)
                       : Memory::Alloc(sizeof(UserDataLink), kStatUserDataLink);
    // The old link is already gone at this point, so a failed allocation leaves the object with no
    // user data at all.
    if (!block)
        return nullptr;
    // The new link goes in at the head, with the former head as its next. The list is complete
    // before SetOwner is called, so a GetUserData made from there finds the data.
    auto* link = new (block) UserDataLink{root_->GetMovie(), data, GCPtr<AS3Object>(o), links_};
    links_ = link;
    if (data)
        data->SetOwner(this, o, isDisplayObject);
    return link;
}

Value::ObjectInterface::UserData* AS3ValueObjectInterface::GetUserData(uint64_t object) {
    AS3Object* o = DisplayObjectOf(object);
    UserDataLink* link = o ? FindLink(o) : nullptr;
    return link ? link->data : nullptr;
}

void* AS3ValueObjectInterface::GetMovieHostObject() {
    return root_->GetMovie();
}

// Display operations -----------------------------------------------------------------------------

namespace {

// Display objects keep positions in twips, 20 to a pixel, while the host works in pixels: 200
// twips are 10 pixels.
constexpr double kTwipsToPixels = 0.05;
constexpr double kPixelsToTwips = 20.0;
constexpr double kPi = 3.14159265358979323846;

// Only instances of the display classes take display operations.
RIr::DisplayObjectBase* DisplayOf(uint64_t payload) {
    // A null result makes the operations below return false, and it covers a zero payload, an
    // object of another class and an instance whose display object is gone.
    AS3Object* o = DisplayObjectOf(payload);
    if (!o || HostValueConverter::ClassifyObject(o) != Value::kDisplayObject)
        return nullptr;
    return AS3ValueObjectInterface::GetDisplayObject(o);
}

// Brings an angle into -180 to 180, both ends included. fmod keeps the sign, so one correction is
// enough: 270 becomes -90, -270 becomes 90, and 540 leaves 180, which stays.
double WrapDegrees(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0)
        r -= 360.0;
    else if (r < -180.0)
        r += 360.0;
    return r;
}

// Reads a matrix as n floats in a row, so the caller passes the address of its first element and
// the full count of rows times columns.
bool IsFinite(const float* m, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

} // namespace

// A display object without a parent, or whose parent has no script object, still succeeds and
// yields a null value. False means there was no display object or no place for the result.
bool AS3ValueObjectInterface::GetParent(uint64_t object, Value* out) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    AS3DisplayObj* own = AS3DisplayObj::FromDisplayObject(display);
    AS3DisplayObj* glue = own ? own->GetParentGlue() : nullptr;
    AS3Object* parentObject = glue ? glue->GetScriptObject() : nullptr;
    if (!parentObject)
        out->SetPlain(Value::kNull, 0);
    else
        ObjectToValue(out, uint64_t(uintptr_t(parentObject)), false);
    return true;
}

bool AS3ValueObjectInterface::GetDisplayInfo(uint64_t object, Value::DisplayInfo* out) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    RIr::GeomData g;
    // Rotation, scales and z come from this record rather than from the matrix. Scales are
    // percentages and angles degrees, and they are copied as they are; only z needs turning into
    // pixels.
    display->GetGeomData(&g);
    *out = Value::DisplayInfo();
    // Through the object's own getters: a text field answers its rectangle's corner.
    out->x = display->GetX();
    out->y = display->GetY();
    out->rotation = g.rotation;
    out->xscale = g.xScale;
    out->yscale = g.yScale;
    out->z = g.z * kTwipsToPixels;
    out->xrotation = g.xRotation;
    out->yrotation = g.yRotation;
    out->zscale = g.zScale;
    // The multiplier is a fraction and the host's alpha a percentage, so 0.5 is reported as 50.
    out->alpha = double(display->GetCxform().M[Render::Cxform::kMul][Render::Cxform::kA]) * 100.0;
    out->visible = display->GetVisible();
    out->flags = 0x7FF;
    out->fov = display->GetFieldOfView();
    // This flag is set on every successful read, so a record handed back unchanged to
    // SetDisplayInfo takes the field-of-view branch there and its matrices are not applied.
    out->flags |= Value::DisplayInfo::kFov;
    Render::Matrix4x4 projection;
    // The matrix is copied only when the object reports one; otherwise the field keeps what the
    // fresh DisplayInfo gave it.
    if (display->GetProjectionMatrix3D(&projection, false)) {
        std::memcpy(out->projectionMatrix, projection.M, sizeof(out->projectionMatrix));
        out->flags |= Value::DisplayInfo::kProjectionMatrix;
    }
    Render::Matrix3x4 view;
    if (display->GetViewMatrix3D(&view, false)) {
        std::memcpy(out->viewMatrix, view.M, sizeof(out->viewMatrix));
        out->flags |= Value::DisplayInfo::kViewMatrix;
    }
    return true;
}

// Applies just the fields whose flags are set. Most are compared with the current value first, so
// an unchanged one does not reach its setter.
bool AS3ValueObjectInterface::SetDisplayInfo(uint64_t object, const Value::DisplayInfo& info) {
    using Info = Value::DisplayInfo;
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display)
        return false;
    const uint16_t f = info.flags;
    if ((f & Info::kAlpha) && !std::isnan(info.alpha)) {
        Render::Cxform cx = display->GetCxform();
        const float alpha = float(info.alpha / 100.0);
        // Compared as float, the type the transform stores; a double such as 0.3 would differ from
        // its stored float each time. Timeline moves are refused only when the alpha really
        // changes.
        if (cx.M[Render::Cxform::kMul][Render::Cxform::kA] != alpha) {
            cx.M[Render::Cxform::kMul][Render::Cxform::kA] = alpha;
            display->SetCxform(cx);
            display->SetAcceptTimelineMoves(false);
        }
    }
    if (f & Info::kVisible)
        display->SetVisible(info.visible);
    RIr::GeomData g;
    // Read once and used for all the comparisons below, which therefore test against the state
    // before any of the geometry setters ran.
    display->GetGeomData(&g);
    if (f & Info::kZ) {
        // A NaN or infinite z counts as 0. The comparison is made in twips, the record's unit: 10
        // pixels are tested as 200.
        const double z = std::isfinite(info.z) ? info.z : 0.0;
        if (z * kPixelsToTwips != g.z)
            display->SetZ(z * kPixelsToTwips);
    }
    if (f & Info::kZScale) {
        // A NaN or infinite depth scale falls back to 100 percent, the unscaled size.
        const double zs = std::isfinite(info.zscale) ? info.zscale : 100.0;
        if (zs != g.zScale)
            display->SetZScale(zs);
    }
    // The angle is wrapped before the comparison, so asking for 270 on an object already at -90
    // changes nothing.
    if ((f & Info::kXRotation) && WrapDegrees(info.xrotation) != g.xRotation)
        display->SetXRotation(WrapDegrees(info.xrotation));
    if ((f & Info::kYRotation) && WrapDegrees(info.yrotation) != g.yRotation)
        display->SetYRotation(WrapDegrees(info.yrotation));
    if (f & Info::kFov) {
        // A record with a field of view sets neither matrix.
        const double fov = std::fmod(info.fov, 180.0);
        // The angle was reduced to below 180 degrees, so 200 is compared and set as 20.
        if (fov != display->GetFieldOfView())
            display->SetFieldOfView(fov);
    } else {
        if (f & Info::kProjectionMatrix) {
            Render::Matrix4x4 m;
            std::memcpy(m.M, info.projectionMatrix, sizeof(m.M));
            display->SetProjectionMatrix3D(m);
        }
        if (f & Info::kViewMatrix) {
            Render::Matrix3x4 m;
            std::memcpy(m.M, info.viewMatrix, sizeof(m.M));
            display->SetViewMatrix3D(m);
        }
    }
    // A record that carries none of these five fields ends here, so setting visibility, z or the
    // 3D angles does not by itself turn timeline moves off.
    if (!(f & (Info::kX | Info::kY | Info::kRotation | Info::kXScale | Info::kYScale)))
        return true;
    // Done as soon as one of the five flags is present, even if the value turns out equal or is
    // NaN and gets ignored.
    display->SetAcceptTimelineMoves(false);
    if ((f & Info::kRotation) && !std::isnan(info.rotation) && WrapDegrees(info.rotation) != g.rotation)
        display->SetRotation(WrapDegrees(info.rotation));
    // NaN leaves the scale alone, and anything above 1e18, positive infinity included, is set as
    // 0.
    if ((f & Info::kXScale) && !std::isnan(info.xscale) && info.xscale / 100.0 != g.xScale / 100.0)
        display->SetXScale(info.xscale > 1e18 ? 0.0 : info.xscale);
    if ((f & Info::kYScale) && !std::isnan(info.yscale) && info.yscale / 100.0 != g.yScale / 100.0)
        display->SetYScale(info.yscale > 1e18 ? 0.0 : info.yscale);
    // A NaN position is ignored, an infinite one counts as 0 (the setters' rules).
    if (f & Info::kX)
        display->SetX(info.x);
    if (f & Info::kY)
        display->SetY(info.y);
    return true;
}

bool AS3ValueObjectInterface::GetWorldMatrix(uint64_t object, Render::Matrix2x4* out) const {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    display->GetWorldMatrix(out);
    // Only the last column is a distance and needs converting; the other elements are ratios
    // without a unit.
    out->M[0][3] = float(out->M[0][3] * kTwipsToPixels);
    out->M[1][3] = float(out->M[1][3] * kTwipsToPixels);
    return true;
}

bool AS3ValueObjectInterface::GetDisplayMatrix(uint64_t object, Render::Matrix2x4* out) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    *out = display->GetMatrix();
    out->M[0][3] = float(out->M[0][3] * kTwipsToPixels);
    out->M[1][3] = float(out->M[1][3] * kTwipsToPixels);
    return true;
}

// A matrix with a NaN or infinite element is refused before anything is touched. The matrix and
// the geometry record are then both written, so that later reads of position, scale and rotation
// agree with it.
bool AS3ValueObjectInterface::SetDisplayMatrix(uint64_t object, const Render::Matrix2x4& matrix) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !IsFinite(&matrix.M[0][0], 8))
        return false;
    Render::Matrix2x4 m = matrix;
    m.M[0][3] = float(m.M[0][3] * kPixelsToTwips);
    m.M[1][3] = float(m.M[1][3] * kPixelsToTwips);
    display->SetMatrix(m);
    RIr::GeomData g;
    // Read back after SetMatrix so that fields not derived here, such as z and the 3D angles, keep
    // their values when the record is stored.
    display->GetGeomData(&g);
    // Positions in the record are whole twips and the cast cuts the fraction: 10.07 pixels are
    // about 201.4 twips and become 201.
    g.x = int32_t(m.M[0][3]);
    g.y = int32_t(m.M[1][3]);
    // Scale is the length of a matrix column, in percent. With M[0][0] = 0 and M[1][0] = 2 the
    // length is 2, so xScale is 200, and the rotation below is atan2(2, 0), or 90 degrees. Lengths
    // have no sign, so a mirrored matrix gives positive scales; baseMatrix keeps the mirroring.
    g.xScale = std::sqrt(double(m.M[0][0]) * m.M[0][0] + double(m.M[1][0]) * m.M[1][0]) * 100.0;
    g.yScale = std::sqrt(double(m.M[0][1]) * m.M[0][1] + double(m.M[1][1]) * m.M[1][1]) * 100.0;
    g.rotation = std::atan2(double(m.M[1][0]), double(m.M[0][0])) * 180.0 / kPi;
    g.baseMatrix = m;
    display->SetGeomData(g);
    return true;
}

bool AS3ValueObjectInterface::GetMatrix3D(uint64_t object, Render::Matrix3x4* out) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    *out = display->GetMatrix3D();
    // All three rows are converted here, since the 3D matrix carries a z translation as well.
    for (int row = 0; row < 3; ++row)
        out->M[row][3] = float(out->M[row][3] * kTwipsToPixels);
    return true;
}

bool AS3ValueObjectInterface::SetMatrix3D(uint64_t object, const Render::Matrix3x4& matrix) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !IsFinite(&matrix.M[0][0], 12))
        return false;
    Render::Matrix3x4 m = matrix;
    for (int row = 0; row < 3; ++row)
        m.M[row][3] = float(m.M[row][3] * kPixelsToTwips);
    display->SetMatrix3D(m);
    RIr::GeomData g;
    // Only z, the depth scale and the x and y angles are replaced below; the 2D position, scales
    // and rotation stay as the record had them.
    display->GetGeomData(&g);
    // Already in twips after the loop above, which is the unit GetDisplayInfo expects when it
    // converts z back.
    g.z = m.M[2][3];
    g.zScale = std::sqrt(double(m.M[0][2]) * m.M[0][2] + double(m.M[1][2]) * m.M[1][2] +
                         double(m.M[2][2]) * m.M[2][2]) *
               100.0;
    g.xRotation = std::atan2(double(m.M[2][1]), double(m.M[2][2])) * 180.0 / kPi;
    // The second argument is a length and so not negative, which keeps the angle within -90 to 90.
    // With M[2][0] = -1 and the other two elements 0 it is atan2(1, 0), or 90 degrees.
    g.yRotation = std::atan2(-double(m.M[2][0]),
                             std::sqrt(double(m.M[2][1]) * m.M[2][1] + double(m.M[2][2]) * m.M[2][2])) *
                  180.0 / kPi;
    display->SetGeomData(g);
    return true;
}

bool AS3ValueObjectInterface::GetCxform(uint64_t object, Render::Cxform* out) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    *out = display->GetCxform();
    return true;
}

bool AS3ValueObjectInterface::SetCxform(uint64_t object, const Render::Cxform& cxform) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display)
        return false;
    display->SetCxform(cxform);
    // Unlike the alpha path of SetDisplayInfo, there is no comparison first: timeline moves are
    // refused even if the same transform is set again.
    display->SetAcceptTimelineMoves(false);
    return true;
}

// A text field's text comes from the field itself; any other object's from its "text" or
// "htmlText" member.
bool AS3ValueObjectInterface::GetText(uint64_t object, Value* out, bool html) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !out)
        return false;
    if (auto* field = dynamic_cast<TextField*>(display)) {
        // The string is a temporary that lives to the end of this statement, so its characters
        // must be used within the call.
        root_->CreateString(out, (html ? field->GetHtmlText() : field->GetText(false)).ToCStr());
        return true;
    }
    return GetMember(object, html ? "htmlText" : "text", out);
}

bool AS3ValueObjectInterface::SetText(uint64_t object, const char16_t* text, bool html) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display)
        return false;
    static const char16_t kEmpty[1] = {0};
    if (auto* field = dynamic_cast<TextField*>(display)) {
        field->SetText(text ? text : kEmpty, html);
        return true;
    }
    // Objects that are not text fields go through the ordinary member write, so the result is
    // whatever SetMember reports.
    return SetMember(object, html ? "htmlText" : "text", Value::WideString(text ? text : kEmpty));
}

bool AS3ValueObjectInterface::SetText(uint64_t object, const char* text, bool html) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display)
        return false;
    if (auto* field = dynamic_cast<TextField*>(display)) {
        // The HTML flag goes into exactly one of the two masks, so the field's mode follows this
        // call's argument. It is switched before the text is handed over.
        field->SetFieldFlags(html ? TextField::kHtml : 0u, html ? 0u : TextField::kHtml);
        field->SetTextValue(text ? text : "", html, true);
        return true;
    }
    return SetMember(object, html ? "htmlText" : "text", Value::CString(text ? text : ""));
}

bool AS3ValueObjectInterface::CreateEmptySprite(uint64_t container, Value* out, const char* instanceName,
                                                int32_t index) {
    // The container is not checked here as DisplayOf would do; the root receives the bare pointer,
    // null included.
    return root_->CreateEmptySprite(DisplayObjectOf(container), out, instanceName, index);
}

bool AS3ValueObjectInterface::AttachMovie(uint64_t container, Value* out, const char* symbol,
                                          const char* instanceName, int32_t index,
                                          const Value::InitMember* members, uint32_t memberCount) {
    return root_->AttachMovie(DisplayObjectOf(container), out, symbol, instanceName, index, members,
                              memberCount);
}

// The host counts frames from 1 and the sprite from 0, so 1 goes to frame 0. A frame of 0 is
// refused because the subtraction would wrap to the largest 32-bit number.
bool AS3ValueObjectInterface::GotoFrame(uint64_t object, uint32_t frame, bool stop) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !display->IsSprite() || frame == 0)
        return false;
    auto* sprite = static_cast<RIr::Sprite*>(display);
    sprite->GotoFrame(frame - 1);
    sprite->SetPlayState(stop ? RIr::Sprite::kStopped : RIr::Sprite::kPlaying);
    // Runs last, so a play or stop made by one of these scripts is not overwritten by the state
    // set above.
    root_->RunTimelineMoveScripts();
    return true;
}

bool AS3ValueObjectInterface::GotoLabeledFrame(uint64_t object, const char* label, bool stop) {
    RIr::DisplayObjectBase* display = DisplayOf(object);
    if (!display || !display->IsSprite() || !label)
        return false;
    auto* sprite = static_cast<RIr::Sprite*>(display);
    uint32_t frame = 0;
    // The lookup already gives the sprite's own zero-based number, so nothing is subtracted as in
    // GotoFrame. An unknown label returns before the sprite has moved or changed its play state.
    if (!sprite->GetDefinition() || !sprite->GetDefinition()->FindLabeledFrame(label, &frame, false))
        return false;
    sprite->GotoFrame(frame);
    sprite->SetPlayState(stop ? RIr::Sprite::kStopped : RIr::Sprite::kPlaying);
    root_->RunTimelineMoveScripts();
    return true;
}

} // namespace AS3
} // namespace Rediduduv
