// The text field's substitutions by id: script registers an image under an id to replace or
// remove it later; the document view's substitutor holds what the layout draws.
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/image/Image.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/MovieImplObjectLink.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/text/DrawableImage.h"
#include "rir/text/ImageSubstitutionIds.h"
#include "rir/text/ImageTags.h"
#include "rir/text/TextField.h"
#include "text/layout/DocView.h"

namespace Rediduduv {

namespace {

// The field's movie and definition as the image tags see them.
class FieldImageTagSource final : public ImageTagSource {
public:
    // The source keeps bare pointers to the movie, definition and log, so it must not outlive
    // them; ProcessImageTags keeps it on the stack for one call. The image creator is looked up
    // once here and held by reference for the source's lifetime.
    FieldImageTagSource(RIr::MovieImpl* movie, RIr::MovieDefImpl* def, Log* log)
        : movie_(movie), def_(def), log_(log), creator_(movie->GetStateAs<RIr::ImageCreatorState>()) {}

    bool FindExport(const char* name, Ptr<RIr::Resource>* found) override {
        return movie_->FindExportedResource(def_, name, found);
    }
    RIr::Resource* GetImageResource(const char* name) override { return movie_->GetImageResource(def_, name); }
    RIr::ImageCreatorState* GetImageCreator() override { return creator_.Get(); }
    Render::Image* LoadProtocolImage(RIr::ImageCreatorState* creator, const String& url) override {
        // The two local references keep the handler registry and the file opener alive until the
        // load returns, since params is given bare pointers taken from them.
        Ptr<RIr::State> handlers = AdoptRef(movie_->GetState(RIr::kStateImageFileHandlerRegistry));
        Ptr<RIr::State> opener = AdoptRef(movie_->GetState(RIr::kStateFileOpener));
        RIr::ImageLoadParams params;
        // The cast assigns just the ImageCreateParams base, so the heap and log come from Params()
        // and the members that ImageLoadParams adds are filled in separately below.
        static_cast<Render::ImageCreateParams&>(params) = Params();
        params.imageFileHandlers = handlers.Get();
        params.fileOpener = opener.Get();
        return creator->LoadProtocolImage(params, url);
    }
    Render::Image* CreateImage(RIr::ImageCreatorState* creator, Render::Image* source) override {
        return creator->CreateImage(Params(), source);
    }

private:
    Render::ImageCreateParams Params() const {
        Render::ImageCreateParams params;
        params.heap = movie_->GetHeap();
        params.log = log_;
        return params;
    }

    RIr::MovieImpl* movie_;
    RIr::MovieDefImpl* def_;
    Log* log_;
    Ptr<RIr::ImageCreatorState> creator_;
};

} // namespace

void TextField::ProcessImageTags(const HtmlImageTagList& tags) {
    // Comes before the early return, so the render side re-reads the text even when no movie or
    // definition can supply images.
    MarkTextChanged();
    RIr::MovieDefImpl* def = GetResourceMovieDef();
    auto* link = dynamic_cast<RIr::MovieImplObjectLink*>(GetMovieImpl());
    if (!def || !link || !link->GetMovie())
        return;
    FieldImageTagSource source(link->GetMovie(), def, GetLog());
    // The qualified name reaches the free function; unqualified, the call would find this member.
    // The layout is redone just when that function reports true.
    if (Rediduduv::ProcessImageTags(tags, &source, GetLog()))
        view_->RequestReformat(DocView::kRequestAll);
}

bool TextField::AddImageSubstitution(const String& id, ImageDesc* image) {
    if (!substitutionIds_)
        substitutionIds_ = std::make_unique<ImageSubstitutionIds>();
    // The table stays once made: removing its last id leaves HasImageSubstitutionIds() true, and
    // ClearImageSubstitutions() is what makes it false again.
    return substitutionIds_->Add(id, image);
}

void TextField::RemoveImageSubstitution(const String& id) {
    if (substitutionIds_)
        substitutionIds_->Remove(id);
}

void TextField::ClearImageSubstitutions() {
    substitutionIds_.reset();
}

ImageDesc* TextField::FindImageSubstitution(const String& id) const {
    return substitutionIds_ ? substitutionIds_->Find(id) : nullptr;
}

ImageSubstitutor* TextField::GetImageSubstitutionTable() const {
    return view_ ? view_->GetExistingImageSubstitutor() : nullptr;
}

Ptr<Render::Image> DrawableImageOf(TextField* field, RIr::ImageResource* resource, const char* caller) {
    Render::Image* image = resource->GetImage();
    // An image that is not of the source type is returned as it is, with a reference of its own; a
    // source image goes on to the creator, whose result is adopted instead.
    if (image && image->GetImageType() != Render::Image::kImageTypeSource)
        return Ptr<Render::Image>(image);
    RIr::MovieDefImpl* def = field->GetResourceMovieDef();
    Ptr<RIr::ImageCreatorState> creator = def ? def->GetStateAs<RIr::ImageCreatorState>() : nullptr;
    // Tested before the null image, so a missing creator is logged even when the resource has no
    // image; with a creator, a missing image gives null without a message.
    if (!creator) {
        Log::LogMessageById(&kLogTypeWarning, "ImageCreator is null in %s", caller);
        return nullptr;
    }
    if (!image)
        return nullptr;
    Render::ImageCreateParams params;
    // The new image is created on the heap that the field itself lives in.
    params.heap = Memory::HeapOfAddress(field);
    params.log = field->GetLog();
    return AdoptRef(creator->CreateImage(params, image));
}

} // namespace Rediduduv
