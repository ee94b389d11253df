// The text field's substitutions by id: script registers an image under an id to replace or
// remove it later; the document view's substitutor holds what the layout draws.
#include "text/field/ImageSubstitutionIds.h"
#include "text/field/TextField.h"
#include "text/layout/DocView.h"

namespace Rediduduv {

bool TextField::AddImageSubstitution(const String& id, ImageDesc* image) {
    if (!substitutionIds_)
        substitutionIds_ = std::make_unique<ImageSubstitutionIds>();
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

} // namespace Rediduduv
