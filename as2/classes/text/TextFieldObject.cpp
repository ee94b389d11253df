// Composition styles of text fields and their image substitutions.
#include "as2/classes/text/TextFieldObject.h"

#include <cmath>
#include <cstring>

#include "as2/call/Environment.h"
#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/classes/text/TextFieldNatives.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/ArrayObject.h"
#include "as2/root/AvmTextField.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "kernel/string/Utf8.h"
#include "render/image/Image.h"
#include "render/image/source/ImageSource.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/image/ImageResource.h"
#include "rir/text/DrawableImage.h"
#include "rir/text/TextField.h"
#include "text/engine/HtmlImageDesc.h"
#include "text/layout/DocView.h"
#include "text/layout/ImageSubstitutor.h"

namespace Rediduduv {
namespace AS2 {

namespace CompositionStyleSupport {

// Keeps input-method composition styles for text fields and puts bitmaps in place of short pieces
// of their text. Styles live in sets on script objects and are looked up along the prototype
// chain; a write copies the set found, changes one style and stores the copy on the target. A
// substitution is checked member by member, built into one shared image description, and entered
// in the view's table and, when it has an id, with the field too. That sharing lets a later update
// by id swap or remove the picture. The position of a name in this table is also its style's index
// and mask bit.
const char* const kSegmentNames[CompositionStringStyleSet::kCount] = {
    "compositionSegment", "clauseSegment", "convertedSegment", "phraseLengthAdj", "lowConfSegment",
};

struct UnderlineName {
    const char* name;
    uint8_t code;
};

// A code with no entry here, such as 0, is written back to scripts as no underlineStyle member at
// all.
const UnderlineName kUnderlineNames[] = {
    {"single", 1}, {"thick", 2}, {"dotted", 3}, {"ditheredSingle", 5}, {"ditheredThick", 6},
};

// Pairs a script member name with the colour it fills and the flag that says the colour is set, so
// that one loop serves all three colours in both directions.
struct ColourMember {
    const char* name;
    uint32_t CompositionStringStyle::*field;
    uint8_t bit;
};

// The order the members are read in.
const ColourMember kColourMembers[] = {
    {"textColor", &CompositionStringStyle::textColor, CompositionStringStyle::kTextColorSet},
    {"backgroundColor", &CompositionStringStyle::backgroundColor,
     CompositionStringStyle::kBackgroundColorSet},
    {"underlineColor", &CompositionStringStyle::underlineColor, CompositionStringStyle::kUnderlineColorSet},
};

} // namespace CompositionStyleSupport

// Matches the exact spelling, including case. Null and unknown names give kCount, one past the
// last style, so callers must test for it before using the result as an index.
int32_t CompositionStyleIndex(const char* name) {
    if (!name)
        return CompositionStringStyleSet::kCount;
    for (int32_t i = 0; i < CompositionStringStyleSet::kCount; ++i) {
        if (std::strcmp(name, CompositionStyleSupport::kSegmentNames[i]) == 0)
            return i;
    }
    return CompositionStringStyleSet::kCount;
}

// --- the script object ---

TextFieldObject::TextFieldObject(CycleCollector* collector, Rediduduv::TextField* field)
    : Object(collector), field_(field) {}

TextFieldObject::~TextFieldObject() {
    delete styles_;
}

// The field is held weakly, so the script object can outlive it. The pointer returned is not
// counted and is meant for immediate use.
RIr::DisplayObjectBase* TextFieldObject::GetBoundDisplayObject() const {
    WeakProxy* proxy = field_.GetProxy();
    WeakRefTarget* target = proxy ? proxy->GetTarget() : nullptr;
    // A count of zero means the field is being destroyed.
    if (!target || target->GetRefCount() == 0)
        return nullptr;
    return static_cast<RIr::DisplayObjectBase*>(target);
}

// The first call allocates the set from the heap that holds this object; later calls overwrite it
// in place. A false result means the allocation failed.
bool TextFieldObject::SetCompositionStyles(const CompositionStringStyleSet& set) {
    if (styles_) {
        *styles_ = set;
        return true;
    }
    styles_ = new (Memory::HeapOfAddress(this)) CompositionStringStyleSet(set);
    return styles_ != nullptr;
}

// The nearest object with a set answers for the whole set; sets along the chain are not combined.
// The walk ends at the first prototype of another type, which also keeps the cast valid.
const CompositionStringStyleSet* TextFieldObject::FindCompositionStyles(Object* object) {
    for (Object* o = object; o && o->GetObjectType() == ObjectType::kTextFieldObject; o = o->GetPrototype()) {
        if (const CompositionStringStyleSet* set = static_cast<TextFieldObject*>(o)->styles_)
            return set;
    }
    return nullptr;
}

// --- styles as script objects ---

CompositionStringStyle ParseCompositionStringStyle(const FnCall& call, int32_t argIndex,
                                                   const CompositionStringStyle& current) {
    // Starts from the current style, so members the script leaves out keep their values, and an
    // argument that is no object changes nothing.
    CompositionStringStyle out = current;
    const Value* arg = call.Arg(argIndex);
    Object* style = arg ? arg->ToObject(call.env) : nullptr;
    if (!style)
        return out;
    GlobalContext* global = call.env->GetGlobalContext();
    for (const auto& m : CompositionStyleSupport::kColourMembers) {
        Value v;
        if (!style->GetMember(call.env, global->CreateConstString(m.name), &v))
            continue;
        if (std::strcmp(v.ToString(call.env).ToCStr(), "none") == 0) {
            // "none" clears just the flag. The stored colour stays but no longer counts as set.
            out.flags = uint8_t(out.flags & ~m.bit);
            continue;
        }
        // Infinity and NaN leave both the colour and its flag as they were.
        if (!std::isfinite(v.ToNumber(call.env)))
            continue;
        // Alpha is forced to opaque, so a script's 0x00FF00 is stored as 0xFF00FF00.
        out.*m.field = v.ToUInt32(call.env) | 0xFF000000u;
        out.flags = uint8_t(out.flags | m.bit);
    }
    Value underline;
    if (style->GetMember(call.env, global->CreateConstString("underlineStyle"), &underline)) {
        const RIr::ASString name = underline.ToString(call.env);
        // An unknown name keeps code 0 and so removes the underline, unlike an unusable colour,
        // which is ignored. Just the underline bits are replaced; the colour flags share the same
        // byte and must survive.
        uint8_t code = 0;
        for (const auto& u : CompositionStyleSupport::kUnderlineNames) {
            if (std::strcmp(name.ToCStr(), u.name) == 0)
                code = u.code;
        }
        out.flags = uint8_t((out.flags & ~CompositionStringStyle::kUnderlineMask) | code);
    }
    return out;
}

void MakeCompositionStringStyleObject(const FnCall& call, const CompositionStringStyle& style) {
    TextFieldNatives::SetObjectResult(call, [&](Object* out, GlobalContext* global, const StringContext& st) {
        // The reverse of the parsing above: the underline bits are turned back into a name, and a
        // colour whose flag is clear is left out.
        const uint8_t code = style.flags & CompositionStringStyle::kUnderlineMask;
        for (const auto& u : CompositionStyleSupport::kUnderlineNames) {
            if (u.code == code)
                out->SetMemberRaw(st, global->CreateConstString("underlineStyle"),
                                  Value::String(global->CreateConstString(u.name).GetEntry()), 0);
        }
        // Written in this order: underline, background, text.
        static const CompositionStyleSupport::ColourMember* const kWriteOrder[] = {
            &CompositionStyleSupport::kColourMembers[2],
            &CompositionStyleSupport::kColourMembers[1],
            &CompositionStyleSupport::kColourMembers[0],
        };
        for (const CompositionStyleSupport::ColourMember* m : kWriteOrder) {
            // The opaque alpha added when parsing is taken off again: 0xFF3366CC is returned as
            // 0x3366CC, or 3368652.
            if (style.flags & m->bit)
                out->SetMemberRaw(st, global->CreateConstString(m->name),
                                  Value(double(style.*m->field & 0xFFFFFFu)), 0);
        }
    });
}

namespace TextFieldNatives {

// The object the composition-style natives work on: a field's own style object, or a this of
// that type (a prototype standing for every field that inherits from it).
Object* StyleTarget(const FnCall& call) {
    if (!call.thisObject)
        return nullptr;
    // Tested before FieldOf, which accepts just the field's own type and would turn this one away.
    if (call.thisObject->GetObjectType() == ObjectType::kTextFieldObject)
        return Object::FromInterface(call.thisObject);
    Rediduduv::TextField* field = FieldOf(call);
    AvmTextField* glue = field ? GlueOf(field) : nullptr;
    return glue ? glue->GetTextFieldObject() : nullptr;
}

void SetIMECompositionStringStyle(const FnCall& call) {
    Object* target = StyleTarget(call);
    if (!target || call.argCount < 1)
        return;
    const int32_t k = CompositionStyleIndex(call.Arg(0)->ToString(call.env).ToCStr());
    if (k >= CompositionStringStyleSet::kCount)
        return;
    // Works on a copy of the set in force, which may belong to a prototype, and stores it on the
    // target itself. The prototype stays unchanged, but from then on later changes to its styles
    // no longer reach this target.
    CompositionStringStyleSet set;
    if (const CompositionStringStyleSet* found = TextFieldObject::FindCompositionStyles(target))
        set = *found;
    set.styles[k] = ParseCompositionStringStyle(call, 1, set.styles[k]);
    // One bit for each style index: the convertedSegment style, index 2, sets bit value 4.
    set.mask = uint8_t(set.mask | (1u << k));
    static_cast<TextFieldObject*>(target)->SetCompositionStyles(set);
}

void GetIMECompositionStringStyle(const FnCall& call) {
    call.result->SetUndefined();
    Object* target = StyleTarget(call);
    if (!target)
        return;
    const CompositionStringStyleSet* set = TextFieldObject::FindCompositionStyles(target);
    if (!set)
        return;
    // Without an argument the name is that of undefined, which matches no segment, so the result
    // stays undefined.
    const int32_t k = CompositionStyleIndex(call.ArgOrUndefined(0).ToString(call.env).ToCStr());
    if (k >= CompositionStringStyleSet::kCount)
        return;
    MakeCompositionStringStyleObject(call, set->styles[k]);
}

} // namespace TextFieldNatives

// --- image substitutions ---

namespace ImageSubstitutionSupport {

constexpr size_t kMaxSubstringChars = 15;

String NameOf(Rediduduv::TextField* field) {
    RIr::ASString name = field->GetName();
    return String(name.ToCStr(), name.GetSize());
}

// Reports and returns; the caller has to leave by itself. The index is the element's place in the
// script's array, or 0 for a single object.
void Fail(Rediduduv::TextField* field, int32_t index, const char* reason) {
    TextFieldNatives::WarnThroughField(field, "%s.setImageSubstitutions() failed for #%d element - %s",
                                       NameOf(field).ToCStr(), index, reason);
}

// A number member (pixels) in twips: whether the member is there.
bool TwipsMember(const FnCall& call, Object* element, const char* name, double* twips) {
    // Reports whether the member exists apart from its value, so that a given 0 is not mistaken
    // for a missing member. A pixel is 20 twips: 12.5 becomes 250.
    Value v;
    if (!element->GetMember(call.env, call.env->GetGlobalContext()->CreateConstString(name), &v))
        return false;
    *twips = v.ToNumber(call.env) * 20.0;
    return true;
}

} // namespace ImageSubstitutionSupport

// Checks one element fully before changing anything, so a refused one leaves the field as it was,
// and the array's other elements are still tried.
void ProceedImageSubstitution(const FnCall& call, Rediduduv::TextField* field, int32_t index,
                              const Value& element) {
    using namespace ImageSubstitutionSupport;
    // Elements that are no objects are passed over without a warning.
    if (element.GetKind() != Value::kObject)
        return;
    Object* o = element.ToObject(call.env);
    if (!o)
        return;
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();

    Value v;
    if (!o->GetMember(env, global->CreateConstString("subString"), &v)) {
        Fail(field, index, "subString should be specified");
        return;
    }
    const RIr::ASString subString = v.ToString(env);
    if (subString.GetLength() > kMaxSubstringChars) {
        Fail(field, index, "length of subString should not exceed 15 characters");
        return;
    }
    // The check above counts characters, and one character can take two UTF-16 units, so the
    // conversion is bounded by the size of this array.
    char16_t text[ImageSubstitutor::kMaxTextLength];
    const size_t units = Utf8ToWide(text, ImageSubstitutor::kMaxTextLength, subString.ToCStr(),
                                    ptrdiff_t(subString.GetSize()));

    v.SetUndefined();
    Object* imageObject =
        o->GetMember(env, global->CreateConstString("image"), &v) ? v.ToObject(env) : nullptr;
    if (!imageObject || imageObject->GetObjectType() != ObjectType::kBitmapData) {
        Fail(field, index, "'image' is not specified or not a BitmapData");
        return;
    }
    RIr::ImageResource* resource = static_cast<BitmapDataObject*>(imageObject)->GetImageResource();
    if (!resource) {
        Fail(field, index, "failed to get ImageResource");
        return;
    }
    Ptr<Render::Image> image = DrawableImageOf(field, resource, "ProceedImageSubstitution");
    if (!image) {
        Fail(field, index, "'image' is not specified or not a BitmapData");
        return;
    }
    const Render::ImageRect rect = image->GetRect();
    const float w = float(int32_t(rect.x2) - int32_t(rect.x1));
    const float h = float(int32_t(rect.y2) - int32_t(rect.y1));
    // Both sizes are divisors further down, so a zero has to stop here.
    if (w == 0.0f || h == 0.0f) {
        Fail(field, index, "image has one zero dimension");
        return;
    }

    double twips = 0.0;
    // Without a width or height the image keeps its natural size: 32 pixels become 640 twips.
    const float width = TwipsMember(call, o, "width", &twips) ? float(twips) : w * 20.0f;
    const float height = TwipsMember(call, o, "height", &twips) ? float(twips) : h * 20.0f;
    const float bx = TwipsMember(call, o, "baseLineX", &twips) ? float(twips) : 0.0f;
    // Without a baseline: the height in pixels minus 20, read as twips.
    const float by = TwipsMember(call, o, "baseLineY", &twips) ? float(twips) : h - 20.0f;
    v.SetUndefined();
    const bool hasId = o->GetMember(env, global->CreateConstString("id"), &v);
    String id;
    if (hasId) {
        const RIr::ASString text = v.ToString(env);
        id = String(text.ToCStr(), text.GetSize());
    }

    Ptr<ImageDesc> desc = AdoptRef(new (global->GetHeap()) ImageDesc);
    if (!desc)
        return;
    desc->image = image;
    // Back from twips to pixels, the unit of the image itself: a baseLineX of 2 arrives as 40
    // twips and is stored as 2.
    desc->offsetX = bx * 0.05f;
    desc->offsetY = by * 0.05f;
    desc->width = width;
    desc->height = height;
    // The id refers to the same description object that goes into the view's table, so the matrix
    // filled in below is seen through both, and so are later updates.
    if (hasId)
        field->AddImageSubstitution(id, desc.Get());
    // Image pixels to twips at the requested size, the baseline point on the text origin.
    desc->matrix[0][3] = -desc->offsetX;
    desc->matrix[1][3] = -desc->offsetY;
    // The offsets are set first and scaled with the rest of their rows, so they end up in twips.
    // An image 10 pixels wide shown at 200 twips has a scale of 20, and a baseLineX of 2 moves it
    // by -40 twips.
    const float scaleX = width / w;
    const float scaleY = height / h;
    for (int c = 0; c < 4; ++c) {
        desc->matrix[0][c] *= scaleX;
        desc->matrix[1][c] *= scaleY;
    }

    DocView* view = field->GetDocView();
    // An equal text already there keeps its image.
    view->GetImageSubstitutor()->Add(text, units, desc.Get());
    view->ChangedImageSubstitutions();
    field->MarkTextChanged();
}

namespace TextFieldNatives {

void SetImageSubstitutions(const FnCall& call) {
    call.result->SetBoolean(false);
    Rediduduv::TextField* field = FieldOf(call);
    if (!field || call.argCount < 1)
        return;
    const Value& arg = *call.Arg(0);
    // Null clears both places a substitution can be kept: the ids with the field and the texts in
    // the view's table.
    if (arg.GetKind() == Value::kNull) {
        field->ClearImageSubstitutions();
        DocView* view = field->GetDocView();
        // Asks for a table that is already there, so that clearing does not create one.
        if (ImageSubstitutor* table = view->GetExistingImageSubstitutor())
            table->Clear();
        view->ChangedImageSubstitutions();
        field->MarkTextChanged();
        return;
    }
    Object* o = arg.ToObject(call.env);
    if (!o) {
        WarnThroughField(
            field, "%s.setImageSubstitutions() failed: parameter should be either 'null', object or array",
            ImageSubstitutionSupport::NameOf(field).ToCStr());
        return;
    }
    if (o->GetObjectType() != ObjectType::kArray) {
        ProceedImageSubstitution(call, field, 0, arg);
        return;
    }
    // Held: an element's getter may drop the array; the count is read again each time.
    auto* array = static_cast<ArrayObject*>(o);
    AddRefObject(array);
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        // Empty slots are skipped but still counted, so the number in a warning matches the
        // script's array index.
        const Value* element = array->GetElement(i);
        if (!element)
            continue;
        // Copied because a getter run while the element is handled may change the array and leave
        // the pointer into it dangling.
        const Value copy = *element;
        ProceedImageSubstitution(call, field, i, copy);
    }
    ReleaseObject(array);
}

void UpdateImageSubstitution(const FnCall& call) {
    call.result->SetBoolean(false);
    Rediduduv::TextField* field = FieldOf(call);
    // Without ids there is nothing to find, so the arguments are not even converted.
    if (!field || call.argCount < 1 || !field->HasImageSubstitutionIds())
        return;
    const RIr::ASString idText = call.Arg(0)->ToString(call.env);
    const String id(idText.ToCStr(), idText.GetSize());
    // The counted reference keeps the description alive while it is taken out of the table and
    // away from its id below.
    Ptr<ImageDesc> desc(field->FindImageSubstitution(id));
    if (!desc || call.argCount < 2)
        return;
    const Value& imageArg = *call.Arg(1);
    const Value::Kind kind = imageArg.GetKind();
    // Null, undefined and unset values fall through to the removal at the end; other values must
    // be a BitmapData, or nothing happens.
    if (kind != Value::kNull && kind != Value::kUndefined && kind != Value::kUnset) {
        Object* o = imageArg.ToObject(call.env);
        if (!o || o->GetObjectType() != ObjectType::kBitmapData)
            return;
        RIr::ImageResource* resource = static_cast<BitmapDataObject*>(o)->GetImageResource();
        // The picture is swapped inside the shared description, so the view's table needs no new
        // entry. Size, offsets and matrix stay as worked out for the first image.
        desc->image = resource ? DrawableImageOf(field, resource, "UpdateImageSubstitution") : nullptr;
        field->MarkTextChanged();
        return;
    }
    DocView* view = field->GetDocView();
    // The table entry is found by the description, not by its text, so it is removed while that
    // description is still at hand; the id goes afterwards.
    if (ImageSubstitutor* table = view->GetExistingImageSubstitutor())
        table->RemoveImage(desc.Get());
    view->ChangedImageSubstitutions();
    field->RemoveImageSubstitution(id);
    field->MarkTextChanged();
}

} // namespace TextFieldNatives
} // namespace AS2
} // namespace Rediduduv
