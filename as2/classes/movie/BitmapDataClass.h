// BitmapData objects of script-2 movies: an image resource and the movie definition it came
// from; "width" and "height" read from the image and refused on assignment. No drawing methods.
// Script thread only.
#pragma once

#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace RIr {
class ImageResource;
class MovieDefImpl;
} // namespace RIr
namespace AS2 {

class BitmapDataObject : public Object {
public:
    using Object::Object;
    ~BitmapDataObject() override;

    ObjectType GetObjectType() const override { return ObjectType::kBitmapData; }
    // The class's prototype, and "width" and "height" as read-only placeholders.
    void Init(Environment* env);
    // Holds the image and its movie and stores a read-only "rectangle" (a Rectangle of the
    // image's size at 0, 0).
    void SetImage(Environment* env, RIr::ImageResource* image, RIr::MovieDefImpl* def);
    RIr::ImageResource* GetImageResource() const { return image_.Get(); }
    RIr::MovieDefImpl* GetSourceMovieDef() const { return def_.Get(); }

    // "width" and "height" from the image while there is one.
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    // "width" and "height" are refused (true, nothing stored).
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;

private:
    Ptr<RIr::ImageResource> image_;
    Ptr<RIr::MovieDefImpl> def_;
};

// BitmapData.loadBitmap(id): a new BitmapData of the image the movie exports as id (or an image
// protocol URL); null, with a warning, when there is none.
void BitmapDataLoadBitmap(const FnCall& call);

// Registers "BitmapData" (built on first use).
bool RegisterBitmapDataClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
