// AS3TextField: the player text field of a script-3 movie. It carries the glue of its script
// TextField object and is the field's script part: style sheet, change and scroll events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "rir/text/TextField.h"
#include "rir/text/TextFieldScriptPart.h"

namespace Rediduduv {
namespace AS3 {

// Game thread only.
class AS3TextField final : public Rediduduv::TextField, public AS3GlueOwner, private TextFieldScriptPart {
public:
    AS3TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef, RIr::InteractiveObjectMovie* movie,
                 RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root);
    ~AS3TextField() override;

    static AS3TextField* FromDisplayObject(RIr::DisplayObjectBase* object) {
        return dynamic_cast<AS3TextField*>(object);
    }

    AS3DisplayObj* GetGlue() override { return &glue_; }
    bool OnEventLoad() override;
    bool OnUnloading() override;
    bool OnEventUnload() override;

    // The script StyleSheet object (null when none is attached). Attaching one makes the field
    // read-only; the text is parsed with it at the next HTML assignment.
    AS3Object* GetStyleSheetObject() const { return static_cast<AS3Object*>(styleSheet_.Get()); }
    void SetStyleSheetObject(AS3Object* sheet);
    // A click on the field: a link whose URL starts with "event:" sends the "link" text event
    // with the rest of the URL.
    void OnClick(uint32_t mouse);
    // The "link" TextEvent carrying text (the URL after "event:"), when listened for; a
    // TextEventEx with the mouse as its controller while the movie's extensions are on.
    void DispatchLink(const char* text, uint32_t mouse);

    // While script edits the field, the field's own change notifications send no "change"
    // event (that event reports the user's edits).
    class ScriptEdit {
    public:
        explicit ScriptEdit(AS3TextField* field) : field_(field) { ++field_->scriptEdits_; }
        ~ScriptEdit() { --field_->scriptEdits_; }
        ScriptEdit(const ScriptEdit&) = delete;
        ScriptEdit& operator=(const ScriptEdit&) = delete;

    private:
        AS3TextField* field_;
    };

private:
    // TextFieldScriptPart
    bool HasStyleSheet() const override { return styleSheet_.Get() != nullptr; }
    // The engine sheet of the attached StyleSheet; null when none (or not a StyleSheet).
    const StyleSheet* GetStyleSheet() const override;
    void OnScroll() override;
    void OnTextUpdated() override {}
    void OnChanged() override;
    bool OnTextInput(const char16_t* text, size_t length) override;
    bool MayDelete(uint64_t position, size_t length) override;
    bool IsTabEnabled() const override { return true; }
    int32_t GetCursorType() const override { return kCursorArrow; }
    // While the movie's extensions are on: "linkMouseOver" and "linkMouseOut" (TextEventEx with
    // the link's URL and the mouse), when listened for.
    void OnLinkRollOver(uint64_t linkStart, uint32_t mouse) override;
    void OnLinkRollOut(uint64_t linkStart, uint32_t mouse) override;
    void DispatchLinkMouse(const char* type, uint64_t linkStart, uint32_t mouse);
    // A bubbling TextEvent (TextEventEx with the mouse while the extensions are on) of type
    // carrying text, when listened for; extendedOnly sends nothing without the extension class.
    void DispatchTextEventFor(const char* type, const char* text, uint32_t mouse, bool extendedOnly);

    // text, when given, makes a TextEvent carrying it.
    void DispatchOwnEvent(const char* type, bool bubbles, const String* text = nullptr);

    AS3DisplayObj glue_;
    GCPtr<> styleSheet_;
    uint32_t scriptEdits_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
