// CompositionString: keeping the composed text and the view's record of it in step.
#include "text/field/CompositionString.h"

namespace Rediduduv {

CompositionString::CompositionString() {
    underline_.SetUnderline(true);
    composition_.format = &underline_;
}

void CompositionString::Set(uint64_t start, const char16_t* text, size_t length, size_t caretOffset) {
    active_ = true;
    start_ = start;
    text_.assign(text ? text : u"", text ? length : 0);
    caretOffset_ = caretOffset > text_.size() ? text_.size() : caretOffset;
    composition_.position = start_;
    composition_.text = text_.c_str();
    composition_.length = text_.size();
}

void CompositionString::Clear() {
    active_ = false;
    text_.clear();
    caretOffset_ = 0;
    composition_.text = nullptr;
    composition_.length = 0;
}

} // namespace Rediduduv
