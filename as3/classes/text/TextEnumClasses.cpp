// Records of the flash.text enumeration classes, built once from the tables below; each factory
// writes its class's constants into the new class object.
#include "as3/classes/text/TextEnumClasses.h"

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Turns static tables of name and text pairs into native class records, then fills each class
// object when its factory runs. kTextEnumDecls fixes the class order, and one index selects the
// declaration, the type, the member row and the class record alike. TextEnumRecords describes
// where each constant lies behind the class object, and MakeTextEnumClass later writes the string
// pointers at those same places, so both must keep one offset formula. The factory recovers its
// index from the address of the record it is given, so it serves records inside
// kTextEnumClassDescs and no others.
struct TextEnumConstant {
    const char* name;
    const char* text;
};

struct TextEnumDecl {
    const char* name;
    const TextEnumConstant* constants;
    uint32_t count;
};

#define RD_COUNT(a) uint32_t(sizeof(a) / sizeof((a)[0]))

const TextEnumConstant kTextEnumAntiAliasType[] = {{"ADVANCED", "advanced"}, {"NORMAL", "normal"}};
const TextEnumConstant kTextEnumFontStyle[] = {
    {"BOLD", "bold"}, {"BOLD_ITALIC", "boldItalic"}, {"ITALIC", "italic"}, {"REGULAR", "regular"}};
const TextEnumConstant kTextEnumFontType[] = {{"DEVICE", "device"}, {"EMBEDDED", "embedded"}};
const TextEnumConstant kTextEnumGridFitType[] = {{"NONE", "none"}, {"PIXEL", "pixel"}, {"SUBPIXEL", "subpixel"}};
const TextEnumConstant kTextEnumTextColorType[] = {{"DARK_COLOR", "dark"}, {"LIGHT_COLOR", "light"}};
const TextEnumConstant kTextEnumTextDisplayMode[] = {{"CRT", "crt"}, {"DEFAULT", "default"}, {"LCD", "lcd"}};
const TextEnumConstant kTextEnumTextFieldAutoSize[] = {
    {"CENTER", "center"}, {"LEFT", "left"}, {"NONE", "none"}, {"RIGHT", "right"}};
const TextEnumConstant kTextEnumTextFieldType[] = {{"DYNAMIC", "dynamic"}, {"INPUT", "input"}};
const TextEnumConstant kTextEnumTextFormatAlign[] = {
    {"CENTER", "center"}, {"JUSTIFY", "justify"}, {"LEFT", "left"}, {"RIGHT", "right"}};

#define RD_ENUM(name, table)                                                                                 \
    { name, table, RD_COUNT(table) }
const TextEnumDecl kTextEnumDecls[kTextEnumClassCount] = {
    RD_ENUM("AntiAliasType", kTextEnumAntiAliasType),       RD_ENUM("FontStyle", kTextEnumFontStyle),
    RD_ENUM("FontType", kTextEnumFontType),                 RD_ENUM("GridFitType", kTextEnumGridFitType),
    RD_ENUM("TextColorType", kTextEnumTextColorType),       RD_ENUM("TextDisplayMode", kTextEnumTextDisplayMode),
    RD_ENUM("TextFieldAutoSize", kTextEnumTextFieldAutoSize), RD_ENUM("TextFieldType", kTextEnumTextFieldType),
    RD_ENUM("TextFormatAlign", kTextEnumTextFormatAlign),
};
#undef RD_ENUM

// Class constants follow the class object, one value cell each.
constexpr uint32_t kTextEnumConstantCell = sizeof(AS3Value);
// Rounds the size of Class up to a multiple of 8 so the first cell is aligned: 100 would give 104,
// and 104 stays 104.
constexpr uint32_t kTextEnumFirstConstantOffset = (sizeof(Class) + 7) & ~7u;
// The longest tables hold four constants. A fifth would be written past its member row unless this
// grows with it.
constexpr uint32_t kTextEnumMaxConstants = 4;

struct TextEnumRecords {
    NativeTypeDesc types[kTextEnumClassCount];
    NativeMemberDesc members[kTextEnumClassCount][kTextEnumMaxConstants];

    TextEnumRecords() {
        for (uint32_t i = 0; i < kTextEnumClassCount; ++i) {
            const TextEnumDecl& d = kTextEnumDecls[i];
            for (uint32_t c = 0; c < d.count; ++c)
                members[i][c] = {d.constants[c].name, nullptr,
                                 PackMember(kTextEnumFirstConstantOffset + c * kTextEnumConstantCell, kBindCString, true)};
            types[i] = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                        uint16_t(sizeof(Instance)),
                        0,
                        uint16_t(d.count),
                        0,
                        0,
                        0,
                        d.name,
                        "flash.text",
                        &kObjectClassType,
                        kToplevelNoInterfaces};
        }
    }
};

const TextEnumRecords& TextEnumGetRecords() {
    // Built on the first call, which the initialisers of kTextEnumClassDescs make. Those records
    // keep pointers into this object, so it has to stay one static instance.
    static const TextEnumRecords records;
    return records;
}

ClassTraits* MakeTextEnumClass(VM& vm, const NativeClassDesc& desc) {
    // The distance from the start of the table is the index. A negative distance would wrap to a
    // large unsigned value and fail the range test below.
    const uint32_t index = uint32_t(&desc - kTextEnumClassDescs);
    if (index >= kTextEnumClassCount)
        return nullptr;
    ClassTraits* traits = MakeNativeClassOf<NativeClass>(vm, desc);
    if (!traits)
        return nullptr;
    // Without instance traits or a constructor the loop is skipped, and the class is returned with
    // its constants unwritten.
    Class* klass = traits->GetInstanceTraits() ? traits->GetInstanceTraits()->GetConstructor() : nullptr;
    const TextEnumDecl& d = kTextEnumDecls[index];
    // Stores pointers to the literals, not copies, to match the kBindCString binding of the
    // members.
    for (uint32_t c = 0; klass && c < d.count; ++c)
        klass->SlotAt<const char*>(int32_t(kTextEnumFirstConstantOffset + c * kTextEnumConstantCell)) = d.constants[c].text;
    return traits;
}

} // namespace

#define RD_ENUM_DESC(i)                                                                                      \
    { &TextEnumGetRecords().types[i], MakeTextEnumClass, nullptr, TextEnumGetRecords().members[i], nullptr, nullptr }
// The number in each entry must equal its position: the factory works from the position, while the
// type and members come from the number.
const NativeClassDesc kTextEnumClassDescs[kTextEnumClassCount] = {
    RD_ENUM_DESC(0), RD_ENUM_DESC(1), RD_ENUM_DESC(2), RD_ENUM_DESC(3), RD_ENUM_DESC(4),
    RD_ENUM_DESC(5), RD_ENUM_DESC(6), RD_ENUM_DESC(7), RD_ENUM_DESC(8),
};
#undef RD_ENUM_DESC

} // namespace AS3
} // namespace Rediduduv
