// flash.text.StyleSheet: CSS styles for HTML text in an engine style sheet: parsing, styles built
// from script objects, listing, reading, removing, and TextFormat objects made from style objects.
// Game thread only.
#pragma once

#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/object/NativeDesc.h"
#include "text/engine/StyleSheet.h"

namespace Rediduduv {
namespace AS3 {

class StyleSheetInstance final : public EventDispatcher {
public:
    enum LoadState : int32_t { kNotLoaded = 0, kParsed = 2, kParseFailed = 3 };

    explicit StyleSheetInstance(InstanceTraits* traits) : EventDispatcher(traits) {}

    Rediduduv::StyleSheet& GetStyleSheet() { return sheet_; }
    int32_t GetLoadState() const { return loadState_; }
    void SetLoadState(int32_t state) { loadState_ = state; }

    static StyleSheetInstance* FromValue(const AS3Value& value);

private:
    Rediduduv::StyleSheet sheet_;
    int32_t loadState_ = kNotLoaded;
};

extern const NativeClassDesc kStyleSheetClassDesc;

} // namespace AS3
} // namespace Rediduduv
