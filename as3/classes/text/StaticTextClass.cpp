// StaticText: display-object traits (type code 24) and the text getter over a temporary snapshot
// of the one character.
#include "as3/classes/text/StaticTextClass.h"

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/text/StaticTextCharacter.h"
#include "rir/text/StaticTextSnapshotData.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Reads the text of a static text character on the stage and hands it to script as a new string.
// The getter goes from the script object to its glue, from the glue to the display object, and
// then through a snapshot holding that one character. A break in that chain gives an empty string,
// not an error. The traits class below uses the same glue link to tell objects made by the player
// from those made by script.
void StaticTextGetText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::StaticTextCharacter* text = nullptr;
    if (self.IsObject() && self.AsObject())
        if (AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(self.AsObject())))
            text = dynamic_cast<RIr::StaticTextCharacter*>(glue->GetDisplayObject());
    if (!text) {
        result.SetString(vm.GetStringManager().GetEmptyString());
        return;
    }
    RIr::StaticTextSnapshotData data;
    // The snapshot contains just this character, so its character count is the length of this text
    // alone and neighbouring static texts are not included.
    data.Add(text);
    // Starting at 0 and running to the full count takes in the whole text. The local copy stays
    // alive until the script string has been created from it.
    const String whole = data.GetSubString(0, data.GetCharCount(), true);
    result.SetString(vm.GetStringManager().CreateFromChars(whole.ToCStr(), whole.GetSize()));
}

// A getter with no setter beside it, so script can read the text but not assign it.
const NativeMethodDesc kStaticTextMethods[] = {
    {StaticTextGetText, nullptr, "text", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
};

// The parent is found by name.
const NativeTypeDesc kStaticTextParentType = {NativeTypeDesc::kFlagPresent,
                                              uint16_t(sizeof(DisplayObjectInstance)),
                                              0,
                                              0,
                                              kDisplayObjectMethodCount,
                                              0,
                                              0,
                                              "DisplayObject",
                                              "flash.display",
                                              nullptr,
                                              kToplevelNoInterfaces};
// The instance size is that of a plain display object, because the text stays in the character and
// is fetched at each read.
const NativeTypeDesc kStaticTextType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                        uint16_t(sizeof(DisplayObjectInstance)),
                                        0,
                                        0,
                                        uint16_t(sizeof kStaticTextMethods / sizeof kStaticTextMethods[0]),
                                        0,
                                        0,
                                        "StaticText",
                                        "flash.text",
                                        &kStaticTextParentType,
                                        kToplevelNoInterfaces};

// Only the player makes static texts: a script construction raises ArgumentError 2012. The glue
// of a timeline text holds its object before the constructor runs.
class StaticTextTraits : public DisplayObjectInstanceTraits {
public:
    StaticTextTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        if (!AS3DisplayObj::FromScriptObject(object)) {
            // The traits name with "$" appended fills the parameter of the error message.
            GetVM().ThrowError(ErrorClass::kArgumentError, 2012,
                               {object->GetTraitsName().ConcatCString("$")});
            // Returning here keeps the display object constructor from running on an object
            // without glue.
            return;
        }
        DisplayObjectInstanceTraits::RunConstructor(object, argc, argv);
    }
};

// The 24 goes to the factory helper; the traits constructor takes only the machine and the
// descriptor.
ClassTraits* MakeStaticTextClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, StaticTextTraits>(vm, desc, 24);
}

} // namespace

const NativeClassDesc kStaticTextClassDesc = {&kStaticTextType, MakeStaticTextClass, nullptr,
                                              nullptr,          kStaticTextMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
