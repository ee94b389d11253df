// AvmTextField: the script side of a text field of a script-2 movie (object type 4, the
// TextField prototype), and AS2TextField, the text field that embeds it. Game thread only.
#pragma once

#include <cstdint>

#include "as2/root/AvmCharacter.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace AS2 {

class TextFieldObject;

class AvmTextField final : public AvmCharacter {
public:
    explicit AvmTextField(Rediduduv::TextField* owner) : AvmCharacter(owner, ObjectType::kTextField) {}
    ~AvmTextField() override;

    // The field's composition-style object (type 13), made on first use and kept (one count);
    // it takes the prototype of the field's script object. Null when none can be made.
    TextFieldObject* GetTextFieldObject();

private:
    TextFieldObject* textFieldObject_ = nullptr; // counted
};

class AS2TextField final : public Rediduduv::TextField, public DisplayGlueOwner {
public:
    AS2TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef, RIr::InteractiveObjectMovie* movie,
                 RIr::DisplayObjectBase* parent, int32_t id);
    ~AS2TextField() override;

    DisplayGlue* GetDisplayGlue() override { return &glue_; }

private:
    AvmTextField glue_;
    AvmScriptInterface script_;
};

} // namespace AS2
} // namespace Rediduduv
