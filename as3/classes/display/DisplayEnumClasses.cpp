// Records of the flash.display enumeration and Shader classes, built once from the tables below;
// each factory writes its class's constants into the new class object.
#include "as3/classes/display/DisplayEnumClasses.h"

#include <cstring>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Turns static name and value tables into native class records, and fills in a class's constants
// when the machine makes that class. One index ties the parts together: declaration i gives type
// record i, member row i and class desc i. The records are built once, on the first call of their
// getter, which the initializer of the public desc array makes. Later the factory receives a desc,
// works the index back out from its place in that array and writes the values at the offsets the
// member records name. The blend-mode lookups at the end stand apart and use their own tables.
struct EnumConstant {
    const char* name;
    const char* text; // null for a number
    int32_t number;
};

// The kind picks both the slot type a member record declares and the C++ type the factory writes
// into that slot, so the two places must agree. Shader classes have a kind of their own but no
// constants, so neither choice touches a slot for them.
enum EnumKind : uint8_t { kEnumString, kEnumInt, kEnumUInt, kEnumShader };

// One row per class. Each table pointer goes with its count: a null table has count 0, and the
// loops below go by the count and do not test the pointer.
struct EnumClassDecl {
    const char* name;
    EnumKind kind;
    bool final;
    bool dynamic;
    const EnumConstant* constants;
    uint32_t count;
    const NativeMethodDesc* methods;
    uint32_t methodCount;
};

// Works on a real array only. Given a pointer, it would divide the pointer's size by the element's
// size and yield a wrong count.
#define RD_COUNT(a) uint32_t(sizeof(a) / sizeof((a)[0]))

// In the string tables the first text is the constant's name on the class and the second is the
// value script reads; the trailing 0 is not read. The factory stores the text pointer itself and
// copies nothing, so the texts must live as long as the classes, as literals do.
const EnumConstant kBlendMode[] = {
    {"ADD", "add", 0},         {"ALPHA", "alpha", 0},
    {"DARKEN", "darken", 0},   {"DIFFERENCE", "difference", 0},
    {"ERASE", "erase", 0},     {"HARDLIGHT", "hardlight", 0},
    {"INVERT", "invert", 0},   {"LAYER", "layer", 0},
    {"LIGHTEN", "lighten", 0}, {"MULTIPLY", "multiply", 0},
    {"NORMAL", "normal", 0},   {"OVERLAY", "overlay", 0},
    {"SCREEN", "screen", 0},   {"SUBTRACT", "subtract", 0},
};
const EnumConstant kCapsStyle[] = {{"NONE", "none", 0}, {"ROUND", "round", 0}, {"SQUARE", "square", 0}};
const EnumConstant kGradientType[] = {{"LINEAR", "linear", 0}, {"RADIAL", "radial", 0}};
const EnumConstant kGraphicsPathWinding[] = {{"EVEN_ODD", "evenOdd", 0}, {"NON_ZERO", "nonZero", 0}};
const EnumConstant kInterpolationMethod[] = {{"LINEAR_RGB", "linearRGB", 0}, {"RGB", "rgb", 0}};
const EnumConstant kJointStyle[] = {{"BEVEL", "bevel", 0}, {"MITER", "miter", 0}, {"ROUND", "round", 0}};
const EnumConstant kLineScaleMode[] = {{"HORIZONTAL", "horizontal", 0},
                                       {"NONE", "none", 0},
                                       {"NORMAL", "normal", 0},
                                       {"VERTICAL", "vertical", 0}};
const EnumConstant kPixelSnapping[] = {{"ALWAYS", "always", 0}, {"AUTO", "auto", 0}, {"NEVER", "never", 0}};
const EnumConstant kShaderParameterType[] = {
    {"BOOL", "bool", 0},           {"BOOL2", "bool2", 0},         {"BOOL3", "bool3", 0},
    {"BOOL4", "bool4", 0},         {"FLOAT", "float", 0},         {"FLOAT2", "float2", 0},
    {"FLOAT3", "float3", 0},       {"FLOAT4", "float4", 0},       {"INT", "int", 0},
    {"INT2", "int2", 0},           {"INT3", "int3", 0},           {"INT4", "int4", 0},
    {"MATRIX2X2", "matrix2x2", 0}, {"MATRIX3X3", "matrix3x3", 0}, {"MATRIX4X4", "matrix4x4", 0},
};
const EnumConstant kShaderPrecision[] = {{"FAST", "fast", 0}, {"FULL", "full", 0}};
const EnumConstant kSpreadMethod[] = {{"PAD", "pad", 0}, {"REFLECT", "reflect", 0}, {"REPEAT", "repeat", 0}};
// The values here are short codes, not the names in another letter case: TOP_LEFT reads as "TL".
const EnumConstant kStageAlign[] = {
    {"BOTTOM", "B", 0}, {"BOTTOM_LEFT", "BL", 0}, {"BOTTOM_RIGHT", "BR", 0}, {"LEFT", "L", 0},
    {"RIGHT", "R", 0},  {"TOP", "T", 0},          {"TOP_LEFT", "TL", 0},     {"TOP_RIGHT", "TR", 0},
};
const EnumConstant kStageDisplayState[] = {{"FULL_SCREEN", "fullScreen", 0},
                                           {"FULL_SCREEN_INTERACTIVE", "fullScreenInteractive", 0},
                                           {"NORMAL", "normal", 0}};
const EnumConstant kStageQuality[] = {
    {"BEST", "best", 0}, {"HIGH", "high", 0}, {"LOW", "low", 0}, {"MEDIUM", "medium", 0}};
const EnumConstant kStageScaleMode[] = {{"EXACT_FIT", "exactFit", 0},
                                        {"NO_BORDER", "noBorder", 0},
                                        {"NO_SCALE", "noScale", 0},
                                        {"SHOW_ALL", "showAll", 0}};
// Number tables leave the text null and carry the value in the third field, which the factory
// reads for the int and uint kinds.
const EnumConstant kActionScriptVersion[] = {{"ACTIONSCRIPT2", nullptr, 2}, {"ACTIONSCRIPT3", nullptr, 3}};
// Each channel is a single bit, so values can be combined without clashing: RED | BLUE is 1 | 4 =
// 5.
const EnumConstant kBitmapDataChannel[] = {
    {"ALPHA", nullptr, 8}, {"BLUE", nullptr, 4}, {"GREEN", nullptr, 2}, {"RED", nullptr, 1}};
// Rows run in name order, so a row's place says nothing about its value: CURVE_TO is the second
// row and has the value 3.
const EnumConstant kGraphicsPathCommand[] = {
    {"CUBIC_CURVE_TO", nullptr, 6}, {"CURVE_TO", nullptr, 3}, {"LINE_TO", nullptr, 2},
    {"MOVE_TO", nullptr, 1},        {"NO_OP", nullptr, 0},    {"WIDE_LINE_TO", nullptr, 5},
    {"WIDE_MOVE_TO", nullptr, 4},
};
const EnumConstant kSWFVersion[] = {
    {"FLASH1", nullptr, 1}, {"FLASH2", nullptr, 2}, {"FLASH3", nullptr, 3},
    {"FLASH4", nullptr, 4}, {"FLASH5", nullptr, 5}, {"FLASH6", nullptr, 6},
    {"FLASH7", nullptr, 7}, {"FLASH8", nullptr, 8}, {"FLASH9", nullptr, 9},
};

// The Shader classes' members all log that they are not implemented.
#define RD_STUB(name, kind, lo, hi)                                                                          \
    { VM::NotImplementedStub, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kind, lo, hi), nullptr }
// A property that can be read and written takes two rows of the same name, a getter without
// arguments and a setter with exactly one. byteCode has the setter row alone.
const NativeMethodDesc kShaderMethods[] = {
    RD_STUB("byteCode", kSetter, 1, 1),      RD_STUB("data", kGetter, 0, 0),
    RD_STUB("data", kSetter, 1, 1),          RD_STUB("precisionHint", kGetter, 0, 0),
    RD_STUB("precisionHint", kSetter, 1, 1),
};
const NativeMethodDesc kShaderInputMethods[] = {
    RD_STUB("channels", kGetter, 0, 0), RD_STUB("height", kGetter, 0, 0), RD_STUB("height", kSetter, 1, 1),
    RD_STUB("index", kGetter, 0, 0),    RD_STUB("input", kGetter, 0, 0),  RD_STUB("input", kSetter, 1, 1),
    RD_STUB("width", kGetter, 0, 0),    RD_STUB("width", kSetter, 1, 1),
};
const NativeMethodDesc kShaderJobMethods[] = {
    RD_STUB("height", kGetter, 0, 0), RD_STUB("height", kSetter, 1, 1), RD_STUB("shader", kGetter, 0, 0),
    RD_STUB("shader", kSetter, 1, 1), RD_STUB("target", kGetter, 0, 0), RD_STUB("target", kSetter, 1, 1),
    RD_STUB("width", kGetter, 0, 0),  RD_STUB("width", kSetter, 1, 1),  RD_STUB("progress", kGetter, 0, 0),
    RD_STUB("cancel", kMethod, 0, 0), RD_STUB("start", kMethod, 0, 1),
};
const NativeMethodDesc kShaderParameterMethods[] = {
    RD_STUB("index", kGetter, 0, 0),
    RD_STUB("type", kGetter, 0, 0),
    RD_STUB("value", kGetter, 0, 0),
    RD_STUB("value", kSetter, 1, 1),
};
#undef RD_STUB

// Enumeration classes are final, not dynamic and have no methods. The table argument must be the
// array's own name, because RD_COUNT is applied to it.
#define RD_ENUM(name, kind, table)                                                                           \
    { name, kind, true, false, table, RD_COUNT(table), nullptr, 0 }
// The method count is passed in instead of being taken here, because ShaderData has a null table
// that RD_COUNT could not measure.
#define RD_SHADER(name, final, dynamic, methods, count)                                                      \
    { name, kEnumShader, final, dynamic, nullptr, 0, methods, count }

// The order is binding. Row 15, ActionScriptVersion, serves type record 15, member row 15 and desc
// 15. A new class needs a row here, a higher kDisplayEnumClassCount, an RD_ENUM_DESC entry at the
// same index and an entry in the header's record list. A forgotten row would still compile and
// leave a zero-filled declaration with a null name.
const EnumClassDecl kDecls[kDisplayEnumClassCount] = {
    RD_ENUM("BlendMode", kEnumString, kBlendMode),
    RD_ENUM("CapsStyle", kEnumString, kCapsStyle),
    RD_ENUM("GradientType", kEnumString, kGradientType),
    RD_ENUM("GraphicsPathWinding", kEnumString, kGraphicsPathWinding),
    RD_ENUM("InterpolationMethod", kEnumString, kInterpolationMethod),
    RD_ENUM("JointStyle", kEnumString, kJointStyle),
    RD_ENUM("LineScaleMode", kEnumString, kLineScaleMode),
    RD_ENUM("PixelSnapping", kEnumString, kPixelSnapping),
    RD_ENUM("ShaderParameterType", kEnumString, kShaderParameterType),
    RD_ENUM("ShaderPrecision", kEnumString, kShaderPrecision),
    RD_ENUM("SpreadMethod", kEnumString, kSpreadMethod),
    RD_ENUM("StageAlign", kEnumString, kStageAlign),
    RD_ENUM("StageDisplayState", kEnumString, kStageDisplayState),
    RD_ENUM("StageQuality", kEnumString, kStageQuality),
    RD_ENUM("StageScaleMode", kEnumString, kStageScaleMode),
    RD_ENUM("ActionScriptVersion", kEnumUInt, kActionScriptVersion),
    RD_ENUM("BitmapDataChannel", kEnumUInt, kBitmapDataChannel),
    RD_ENUM("GraphicsPathCommand", kEnumInt, kGraphicsPathCommand),
    RD_ENUM("SWFVersion", kEnumUInt, kSWFVersion),
    RD_SHADER("Shader", false, false, kShaderMethods, RD_COUNT(kShaderMethods)),
    RD_SHADER("ShaderData", true, true, nullptr, 0),
    RD_SHADER("ShaderInput", true, false, kShaderInputMethods, RD_COUNT(kShaderInputMethods)),
    RD_SHADER("ShaderJob", false, false, kShaderJobMethods, RD_COUNT(kShaderJobMethods)),
    RD_SHADER("ShaderParameter", true, true, kShaderParameterMethods, RD_COUNT(kShaderParameterMethods)),
};
#undef RD_ENUM
#undef RD_SHADER

// Class constants follow the class object, one value cell each.
constexpr uint32_t kConstantCell = sizeof(AS3Value);
// Rounds the size of Class up to a multiple of 8, so that the first cell is aligned for a pointer:
// a size of 100 would give 107 & ~7 = 104, and 104 would stay 104.
constexpr uint32_t kFirstConstantOffset = (sizeof(Class) + 7) & ~7u;
// The width of a member row. The longest table, ShaderParameterType, has 15 entries; a table of
// more than 16 needs this raised first, since the constructor fills rows without comparing against
// it.
constexpr uint32_t kMaxConstants = 16;

ClassTraits* MakeDisplayEnumClass(VM& vm, const NativeClassDesc& desc);

// Owns the type and member records the class descs point into, so it has to outlive every class
// made from them.
struct EnumRecords {
    NativeTypeDesc types[kDisplayEnumClassCount];
    NativeMemberDesc members[kDisplayEnumClassCount][kMaxConstants];

    EnumRecords() {
        for (uint32_t i = 0; i < kDisplayEnumClassCount; ++i) {
            const EnumClassDecl& d = kDecls[i];
            // The shader kind falls through to uint, which has no effect because a count of 0
            // writes no members.
            const uint32_t kind = d.kind == kEnumString ? uint32_t(kBindCString)
                                  : d.kind == kEnumInt  ? uint32_t(kBindInt)
                                                        : uint32_t(kBindUInt);
            // Constant c lies c cells after the first one: in PixelSnapping, ALWAYS is at
            // kFirstConstantOffset and AUTO is sizeof(AS3Value) bytes further on. The factory
            // computes the same offset again, so both formulas must change together.
            for (uint32_t c = 0; c < d.count; ++c)
                members[i][c] = {d.constants[c].name, nullptr,
                                 PackMember(kFirstConstantOffset + c * kConstantCell, kind, true)};
            // Each class derives directly from Object, and its instances add no fields, hence the
            // plain size of Instance. The member count tells how many of the row's 16 entries are
            // in use.
            types[i] = {NativeTypeDesc::kFlagPresent | (d.final ? uint32_t(NativeTypeDesc::kFlagFinal) : 0u) |
                            (d.dynamic ? uint32_t(NativeTypeDesc::kFlagDynamic) : 0u),
                        uint16_t(sizeof(Instance)),
                        0,
                        uint16_t(d.count),
                        uint16_t(d.methodCount),
                        0,
                        0,
                        d.name,
                        "flash.display",
                        &kObjectClassType,
                        kToplevelNoInterfaces};
        }
    }
};

// The static is built on the first call, so the addresses handed out are valid even when that call
// comes during the program's static initialization.
const EnumRecords& GetRecords() {
    static const EnumRecords records;
    return records;
}

ClassTraits* MakeDisplayEnumClass(VM& vm, const NativeClassDesc& desc) {
    // The index is the desc's distance from the start of the array. The argument therefore has to
    // be the array's own element; a copy with the same contents would not lead back to its
    // declaration.
    const uint32_t index = uint32_t(&desc - kDisplayEnumClassDescs);
    if (index >= kDisplayEnumClassCount)
        return nullptr;
    ClassTraits* traits = MakeNativeClassOf<NativeClass>(vm, desc);
    if (!traits)
        return nullptr;
    // Constants belong to the class side, so they are written into the class object, which is
    // reached through the instance traits. When that object is missing the loop does not run and
    // the traits are returned without values.
    Class* klass = traits->GetInstanceTraits() ? traits->GetInstanceTraits()->GetConstructor() : nullptr;
    const EnumClassDecl& d = kDecls[index];
    for (uint32_t c = 0; klass && c < d.count; ++c) {
        const int32_t offset = int32_t(kFirstConstantOffset + c * kConstantCell);
        // The type written must match the one the member record declares for this slot: a text
        // pointer for string classes, a 32-bit integer for both number kinds.
        if (d.kind == kEnumString)
            klass->SlotAt<const char*>(offset) = d.constants[c].text;
        else
            klass->SlotAt<int32_t>(offset) = d.constants[c].number;
    }
    return traits;
}

} // namespace

// The records point into the tables above, which are built before the first class is made.
#define RD_ENUM_DESC(i)                                                                                      \
    {                                                                                                        \
        &GetRecords().types[i], MakeDisplayEnumClass, nullptr,                                               \
            kDecls[i].count ? GetRecords().members[i] : nullptr, kDecls[i].methods, nullptr                  \
    }
// The number given to each entry must equal its position, since the macro uses it to pick the
// records and the factory recovers it from the position. Classes without constants get a null
// member table.
const NativeClassDesc kDisplayEnumClassDescs[kDisplayEnumClassCount] = {
    RD_ENUM_DESC(0),  RD_ENUM_DESC(1),  RD_ENUM_DESC(2),  RD_ENUM_DESC(3),  RD_ENUM_DESC(4),
    RD_ENUM_DESC(5),  RD_ENUM_DESC(6),  RD_ENUM_DESC(7),  RD_ENUM_DESC(8),  RD_ENUM_DESC(9),
    RD_ENUM_DESC(10), RD_ENUM_DESC(11), RD_ENUM_DESC(12), RD_ENUM_DESC(13), RD_ENUM_DESC(14),
    RD_ENUM_DESC(15), RD_ENUM_DESC(16), RD_ENUM_DESC(17), RD_ENUM_DESC(18), RD_ENUM_DESC(19),
    RD_ENUM_DESC(20), RD_ENUM_DESC(21), RD_ENUM_DESC(22), RD_ENUM_DESC(23),
};
#undef RD_ENUM_DESC

namespace {
// Runs in step with kBlendParseCodes: "subtract" at place 4 goes with code 9. Inserting a name in
// one table alone would shift the code of every later name.
const char* const kBlendParseOrder[] = {"normal", "add",    "alpha",   "multiply", "subtract",
                                        "layer",  "screen", "lighten", "darken",   "difference",
                                        "invert", "erase",  "overlay", "hardlight"};
const uint8_t kBlendParseCodes[] = {1, 8, 11, 3, 9, 2, 4, 5, 6, 7, 10, 12, 13, 14};
// Indexed by code. Codes 0 and 1 both read "normal", while parsing returns 1 for "normal" and 0
// for an unknown name. Codes 1 to 14 survive a round trip: "add" parses to 8, and entry 8 is
// "add".
const char* const kBlendNames[] = {"normal",  "normal", "layer",      "multiply", "screen",
                                   "lighten", "darken", "difference", "add",      "subtract",
                                   "invert",  "alpha",  "erase",      "overlay",  "hardlight"};
} // namespace

// The match is case-sensitive, so "Add" gives 0. A caller can tell an unknown name, 0, from a real
// "normal", 1.
uint8_t ParseBlendModeName(const char* name) {
    if (!name)
        return 0;
    // sizeof serves as the element count only because the codes are single bytes; with a wider
    // type the loop would run past both tables.
    for (size_t i = 0; i < sizeof kBlendParseCodes; ++i)
        if (std::strcmp(name, kBlendParseOrder[i]) == 0)
            return kBlendParseCodes[i];
    return 0;
}

// The result is a literal and is never null, so the caller neither tests nor frees it. A negative
// number passed in becomes a large unsigned one and reads "normal".
const char* BlendModeName(uint32_t code) {
    return code < sizeof kBlendNames / sizeof kBlendNames[0] ? kBlendNames[code] : "normal";
}

} // namespace AS3
} // namespace Rediduduv
