// flash.text.TextFormat: eighteen formatting properties stored as script gave them, and their
// conversion to and from the text engine's character and paragraph formats. Game thread only.
#pragma once

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
class ParagraphFormat;
class TextFormat;
namespace AS3 {

class VM;

class TextFormatInstance final : public Instance {
public:
    // Storage order of the script values; tabStops is held apart as an array.
    enum Property : uint32_t {
        kAlign,
        kBlockIndent,
        kBullet,
        kBold,
        kColor,
        kFont,
        kItalic,
        kIndent,
        kKerning,
        kLeading,
        kLeftMargin,
        kRightMargin,
        kLetterSpacing,
        kSize,
        kTarget,
        kUnderline,
        kUrl,
        kPropertyCount
    };

    explicit TextFormatInstance(InstanceTraits* traits);
    ~TextFormatInstance() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    const AS3Value& Get(Property p) const { return values_[p]; }
    void Set(Property p, const AS3Value& value) { values_[p] = value; }
    // Null when none is stored.
    AS3Object* GetTabStops() const { return tabStops_.Get(); }
    // Takes an Array or null; other values store null.
    void SetTabStops(const AS3Value& value);

    // Sets in the two (fresh) engine formats every property that is not unset. False with a
    // script exception pending when a conversion raised; the formats then hold what was done.
    bool ToEngineFormats(ParagraphFormat& paragraph, TextFormat& text) const;
    // Overwrites all eighteen properties from the engine formats. False when memory ran out.
    bool FromEngineFormats(const ParagraphFormat& paragraph, const TextFormat& text);

    static TextFormatInstance* FromValue(const AS3Value& value);
    // A new TextFormat through the machine's class (no constructor arguments); null when it
    // could not be made (no exception is left pending).
    static TextFormatInstance* Create(VM& vm, AS3Value& out);

private:
    AS3Value values_[kPropertyCount];
    GCPtr<AS3Object> tabStops_;
};

extern const NativeClassDesc kTextFormatClassDesc;

} // namespace AS3
} // namespace Rediduduv
