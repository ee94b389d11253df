// The script object a text field of a script-2 movie carries for its input-method composition
// styles (object type 13, made on demand, bound weakly to the field), the styles themselves, and
// the reading and writing of image substitutions. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/FnCall.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/WeakRef.h"

namespace Rediduduv {
class TextField;

namespace AS2 {

// How the input method draws one kind of composition segment.
struct CompositionStringStyle {
    enum Flags : uint8_t {
        kUnderlineMask = 0x07, // 0 none, 1 single, 2 thick, 3 dotted, 5 dithered single, 6 dithered thick
        kBackgroundColorSet = 0x08,
        kTextColorSet = 0x10,
        kUnderlineColorSet = 0x20,
    };
    uint32_t backgroundColor = 0; // ARGB
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;
};

// The five segment kinds in the order of their names, and which of them script has set.
struct CompositionStringStyleSet {
    static constexpr uint32_t kStatId = 325;
    RD_HEAP_NEW_DELETE(kStatId)

    static constexpr int32_t kCount = 5;
    CompositionStringStyle styles[kCount];
    uint8_t mask = 0; // bit i: styles[i] was set
};

// "compositionSegment" 0, "clauseSegment" 1, "convertedSegment" 2, "phraseLengthAdj" 3,
// "lowConfSegment" 4, compared exactly; 5 for any other name (or null).
int32_t CompositionStyleIndex(const char* name);

class TextFieldObject : public Object {
public:
    // field may be null (a prototype of this type stands for no field).
    TextFieldObject(CycleCollector* collector, Rediduduv::TextField* field);
    // Frees the style set.
    ~TextFieldObject() override;

    ObjectType GetObjectType() const override { return ObjectType::kTextFieldObject; }
    // The field while it lives.
    RIr::DisplayObjectBase* GetBoundDisplayObject() const override;

    const CompositionStringStyleSet* GetCompositionStyles() const { return styles_; }
    // Copies set over the own set, which is made on the first store; false when it cannot be.
    bool SetCompositionStyles(const CompositionStringStyleSet& set);
    // The own set of object, else the nearest one up its prototype chain while each link is of
    // this type; null when none.
    static const CompositionStringStyleSet* FindCompositionStyles(Object* object);

private:
    WeakRef<RIr::DisplayObjectBase> field_;
    CompositionStringStyleSet* styles_ = nullptr; // owned
};

// current changed by the members of the style object at argument argIndex: "textColor",
// "backgroundColor", "underlineColor" ("none" clears the colour, non-finite numbers are ignored,
// others become opaque colours) and "underlineStyle" by its exact name.
CompositionStringStyle ParseCompositionStringStyle(const FnCall& call, int32_t argIndex,
                                                   const CompositionStringStyle& current);
// A new plain Object describing style (colours as their 24 RGB bits) as the call's result.
void MakeCompositionStringStyleObject(const FnCall& call, const CompositionStringStyle& style);

// Adds one substitution of setImageSubstitutions from element (index names it in the warnings):
// an object with "subString" (at most 15 characters), "image" (a BitmapData), and optional
// "width", "height", "baseLineX", "baseLineY" (pixels) and "id". Elements that are not objects
// are passed over; a refused element leaves the field as it was.
void ProceedImageSubstitution(const FnCall& call, Rediduduv::TextField* field, int32_t index,
                              const Value& element);

} // namespace AS2
} // namespace Rediduduv
