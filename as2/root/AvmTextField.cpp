// Text fields of script-2 movies.
#include "as2/root/AvmTextField.h"

#include "as2/classes/text/TextFieldObject.h"
#include "as2/context/GlobalContext.h"
#include "as2/root/AS2MovieRoot.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS2 {

AvmTextField::~AvmTextField() {
    // Before the base lets the movie's script memory go.
    if (TextFieldObject* object = textFieldObject_) {
        textFieldObject_ = nullptr;
        ReleaseObject(object);
    }
}

TextFieldObject* AvmTextField::GetTextFieldObject() {
    if (textFieldObject_)
        return textFieldObject_;
    // The script object first: it holds the movie's script memory for as long as this glue.
    Object* scriptObject = GetScriptObject();
    MovieRoot* root = GetMovieRoot();
    MovieMemoryContext* memory = root ? root->GetMovieMemory() : nullptr;
    if (!scriptObject || !memory)
        return nullptr;
    GlobalContext* global = memory->GetGlobalContext();
    auto* field = static_cast<Rediduduv::TextField*>(GetDisplayObject());
    auto* object = new (global->GetHeap()) TextFieldObject(memory->GetCollector(), field);
    if (!object) {
        Log::LogError(field->GetLog(), "AS2: no memory for the composition-style object of a text field");
        return nullptr;
    }
    if (Object* proto = scriptObject->GetPrototype())
        object->SetPrototype(global->GetBuildContext(), proto);
    textFieldObject_ = object;
    return object;
}

AS2TextField::AS2TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef,
                           RIr::InteractiveObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id)
    : TextField(def, bindDef, movie, parent, id), glue_(this), script_(&glue_) {
    SetScriptInterfaceOffset(&script_);
}

AS2TextField::~AS2TextField() {
    SetScriptInterfaceOffset(nullptr);
}

} // namespace AS2
} // namespace Rediduduv
