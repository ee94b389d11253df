// TextSnapshot objects over a clip's static texts; every range covers at least one character.
#include "as2/classes/text/TextSnapshotClass.h"

#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/classes/ClassSupport.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace TextSnapshotNatives {

// Natives here check `this`, convert the script arguments, call the snapshot data and write the
// answer into call.result; on a wrong `this` or too few arguments they return with the result
// untouched. MovieClipGetTextSnapshot is where a new object's data gets filled from a clip. Run
// records come back through TextSnapshotRunVisitor, one object per callback. Lengths are
// multiplied by 20 on the way in and by 0.05 on the way out, because scripts use pixels and the
// data uses twips.
constexpr int32_t kTextSnapshotClassId = 43;

// The pointer leads into the object itself, so it is good only while `this` lives. Null means the
// type check failed, and callers must test for it.
RIr::StaticTextSnapshotData* DataOf(const FnCall& call) {
    Object* self = call.CheckThisPtr(ObjectType::kTextSnapshot, "TextSnapshot");
    return self ? &static_cast<TextSnapshotObject*>(self)->GetData() : nullptr;
}

struct Range {
    uint64_t begin;
    uint64_t end;
};

// [begin, end) when end > begin, else the single character at begin.
Range RangeOf(uint32_t begin, uint64_t end) {
    // The sum is done in 64 bits so that begin 0xFFFFFFFF gives end 0x100000000 instead of
    // wrapping to 0. For example (2, 5) stays [2, 5), while (5, 2) becomes [5, 6).
    return end > begin ? Range{begin, end} : Range{begin, uint64_t(begin) + 1};
}

void SetText(const FnCall& call, const String& text) {
    GlobalContext* global = call.env->GetGlobalContext();
    call.result->SetString(global->CreateString(text.ToCStr(), text.GetSize()).GetEntry());
}

// Position counts from zero, and a missing argument means false.
bool LineEndsArg(const FnCall& call, int32_t position) {
    return call.argCount > position && call.Arg(position)->ToBool(call.env);
}

void FindText(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 3)
        return;
    Environment* env = call.env;
    uint32_t start = call.Arg(0)->ToUInt32(env);
    // The local keeps the string alive while FindText reads its character pointer.
    RIr::ASString text = call.Arg(1)->ToString(env);
    bool caseSensitive = call.Arg(2)->ToBool(env);
    call.result->SetInteger(int32_t(data->FindText(start, text.ToCStr(), caseSensitive)));
}

void GetCount(const FnCall& call) {
    if (RIr::StaticTextSnapshotData* data = DataOf(call))
        call.result->SetInteger(int32_t(data->GetCharCount()));
}

void GetSelected(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 1)
        return;
    uint32_t begin = call.Arg(0)->ToUInt32(call.env);
    // Without a second argument the range runs to the end of the text: with 10 characters,
    // getSelected(3) tests [3, 10).
    uint64_t end = call.argCount >= 2 ? call.Arg(1)->ToUInt32(call.env) : data->GetCharCount();
    Range r = RangeOf(begin, end);
    call.result->SetBoolean(data->IsSelected(r.begin, r.end));
}

void GetSelectedText(const FnCall& call) {
    if (RIr::StaticTextSnapshotData* data = DataOf(call))
        SetText(call, data->GetSelectedText(LineEndsArg(call, 0)));
}

void GetText(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 2)
        return;
    Range r = RangeOf(call.Arg(0)->ToUInt32(call.env), call.Arg(1)->ToUInt32(call.env));
    SetText(call, data->GetSubString(r.begin, r.end, LineEndsArg(call, 2)));
}

void GetTextRunInfo(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 2)
        return;
    Environment* env = call.env;
    uint32_t begin = call.Arg(0)->ToUInt32(env);
    uint32_t end = call.Arg(1)->ToUInt32(env);
    auto* array = new (env->GetGlobalContext()->GetHeap()) ArrayObject(env);
    if (!array)
        return;
    // The visitor borrows the array without counting it, so the array must outlive the
    // GetTextRunInfo call.
    TextSnapshotRunVisitor visitor(env, array);
    data->GetTextRunInfo(&visitor, begin, end);
    call.result->SetObject(array);
    // The result holds the array by now, so the count from new is given back; releasing it before
    // SetObject could free it.
    ReleaseObject(array);
}

void HitTestTextNearPos(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 2)
        return;
    Environment* env = call.env;
    // One pixel is 20 twips, so 12.5 becomes 250. A missing distance below is 0.
    float x = float(call.Arg(0)->ToNumber(env)) * 20.0f;
    float y = float(call.Arg(1)->ToNumber(env)) * 20.0f;
    float distance = call.argCount >= 3 ? float(call.Arg(2)->ToNumber(env)) * 20.0f : 0.0f;
    call.result->SetNumber(double(data->HitTestTextNearPos(x, y, distance)));
}

void SetSelectColor(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 1)
        return;
    // The top byte is forced to 0xFF whatever the script passed: 0x00FF00 becomes 0xFF00FF00.
    data->SetSelectColor(call.Arg(0)->ToUInt32(call.env) | 0xFF000000u);
}

void SetSelected(const FnCall& call) {
    RIr::StaticTextSnapshotData* data = DataOf(call);
    if (!data || call.argCount < 3)
        return;
    Environment* env = call.env;
    Range r = RangeOf(call.Arg(0)->ToUInt32(env), call.Arg(1)->ToUInt32(env));
    // An empty request still touches one character: (4, 4, true) selects character 4.
    data->SetSelected(r.begin, r.end, call.Arg(2)->ToBool(env));
}

Object* CreateTextSnapshot(Environment* env) {
    return new (env->GetGlobalContext()->GetHeap()) TextSnapshotObject(env);
}

// Nothing is left to do here, since CreateTextSnapshot has already made the complete object with
// its empty data.
void TextSnapshotConstructor(const FnCall&) {}

// InstallMethods stops at the null name, so new rows must go before the last one.
const MethodEntry kTextSnapshotMethods[] = {
    {"findText", FindText},
    {"getCount", GetCount},
    {"getSelected", GetSelected},
    {"getSelectedText", GetSelectedText},
    {"getText", GetText},
    {"getTextRunInfo", GetTextRunInfo},
    {"hitTestTextNearPos", HitTestTextNearPos},
    {"setSelectColor", SetSelectColor},
    {"setSelected", SetSelected},
    {nullptr, nullptr},
};

FunctionRef BuildTextSnapshotClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(
        global, {kTextSnapshotClassId, TextSnapshotConstructor, CreateTextSnapshot, kTextSnapshotMethods});
}

} // namespace TextSnapshotNatives

TextSnapshotObject::TextSnapshotObject(Environment* env) : Object(env) {
    const StringContext& st = env->GetStringContext();
    // GetPrototype builds the class if needed, so a clip can hand out snapshots before any script
    // has named TextSnapshot. If the build fails, the object is still usable from C++ but is not
    // given this prototype.
    if (Object* prototype = st.global->GetPrototype(TextSnapshotNatives::kTextSnapshotClassId))
        SetPrototype(st, prototype);
}

void TextSnapshotRunVisitor::OnRun(const RIr::StaticTextRunInfo& info) {
    GlobalContext* global = env_->GetGlobalContext();
    Object* o = new (global->GetHeap()) Object(env_);
    // A failed allocation skips this record only; later ones are still appended.
    if (!o)
        return;
    auto set = [&](const char* name, const Value& v) {
        o->SetMember(env_, global->CreateConstString(name), v, 0);
    };
    auto scaled = [](float twips) { return Value(double(twips * 0.05f)); };
    // M[0] holds a, c and tx, and M[1] holds b, d and ty, so b and c are read from crossed indices
    // and the translation sits in column 3.
    const Render::Matrix2x4& m = info.matrix;
    // The corners go round the box from (x1, y2): bounds of x 0 to 200 and y 0 to 100 twips give
    // (0, 5), (10, 5), (10, 0), (0, 0).
    const Render::RectF& r = info.bounds;
    set("indexInRun", Value::Integer(info.indexInRun));
    // Both a missing font and a font without a name end up as the empty string.
    const char* fontName = info.font ? info.font->GetName() : nullptr;
    set("font", Value::String(global->CreateString(fontName ? fontName : "").GetEntry()));
    set("color", Value(double(float(info.color))));
    set("height", Value(double(info.size)));
    set("selected", Value::Boolean(info.selected));
    set("matrix_a", scaled(m.M[0][0]));
    set("matrix_b", scaled(m.M[1][0]));
    set("matrix_c", scaled(m.M[0][1]));
    set("matrix_d", scaled(m.M[1][1]));
    set("matrix_tx", scaled(m.M[0][3]));
    set("matrix_ty", scaled(m.M[1][3]));
    set("corner0x", scaled(r.x1));
    set("corner0y", scaled(r.y2));
    set("corner1x", scaled(r.x2));
    set("corner1y", scaled(r.y2));
    set("corner2x", scaled(r.x2));
    set("corner2y", scaled(r.y1));
    set("corner3x", scaled(r.x1));
    set("corner3y", scaled(r.y1));
    Value element;
    element.SetObject(o);
    result_->PushBack(element);
    ReleaseObject(o);
}

void MovieClipGetTextSnapshot(const FnCall& call) {
    RIr::DisplayObjectBase* bound = call.env->GetTarget();
    // The environment's target serves only when there is no `this`. A `this` of another type gives
    // null and does not fall back to the target.
    if (call.thisObject)
        bound = call.thisObject->GetObjectType() == ObjectType::kMovieClip
                    ? Object::FromInterface(call.thisObject)->GetBoundDisplayObject()
                    : nullptr;
    // This test is also what makes the cast to DisplayObjContainer below valid.
    if (!bound || !bound->IsContainer())
        return;
    // Holds the clip while the snapshot is created, which may build the class, and while it is
    // filled.
    Ptr<RIr::DisplayObjectBase> clip(bound);
    auto* snapshot = new (call.env->GetGlobalContext()->GetHeap()) TextSnapshotObject(call.env);
    if (!snapshot)
        return;
    static_cast<RIr::DisplayObjContainer*>(bound)->FillTextSnapshot(&snapshot->GetData());
    call.result->SetObject(snapshot);
    ReleaseObject(snapshot);
}

bool RegisterTextSnapshotClass(GlobalContext* global) {
    // The name must equal the built-in name at index 43: GetPrototype looks the class up by that
    // name, and the builder stores the constructor under it.
    return global->RegisterBuiltinClass(global->CreateConstString("TextSnapshot"),
                                        TextSnapshotNatives::BuildTextSnapshotClass);
}

} // namespace AS2
} // namespace Rediduduv
