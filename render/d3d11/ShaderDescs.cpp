// Shader choice: code -> group by binary search over the valid codes, (group, version) ->
// descriptor indexes through the combination table.
#include "render/d3d11/ShaderDescs.h"

#include <cstring>

namespace Rediduduv {
namespace Render {
namespace D3D1x {

// Maps a shader type code and a version to shader descriptors, and byte code back to its program
// record. ShaderTypeToGroup finds the code's group, Record turns group and version into a row of
// kShaderComboTable, and the getters read that row as an index or a descriptor. Group 0 stands for
// no shader, so an unknown code or version still reads a valid row. FindShaderProgramRecord works
// apart from these, from the byte code alone.
const char* const kUniformNames[kUniformCount + 1] = {
    "alphatex", "boundColor", "compx",       "compy",      "cxadd",  "cxmul",       "cxmul1",
    "dsttex",   "fsize",      "gradtex",     "mapScale",   "maptex", "mipLevels",   "mvp",
    "offset",   "scale",      "scolor",      "scolor2",    "srctex", "srctexscale", "tex",
    "texgen",   "texscale",   "textureDims", "vfuniforms", nullptr};

namespace {

// Variant by version; a negative entry counts as 0.
constexpr int32_t kShaderVariantByVersion[ShaderVersion_Count] = {0, 1, 2, 3};

constexpr uint32_t kContainerHeaderSize = 36;
constexpr uint32_t kContainerChunkPayload = 16;

uint32_t ShaderDescsRead32(const uint8_t* p) {
    // Copying the bytes allows a read from any alignment.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// A lower-bound search, so kShaderTypeCodes must stay sorted ascending. Groups count from 1: a
// match at position 0 gives group 1, and 0 means not found.
int32_t ShaderTypeToGroup(int32_t code) {
    uint32_t c = uint32_t(code);
    uint32_t lo = 0, hi = kShaderTypeCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (kShaderTypeCodes[mid] < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kShaderTypeCount && kShaderTypeCodes[lo] == c ? int32_t(lo + 1) : 0;
}

bool IsShaderVersionSupported(uint32_t version) {
    return version < ShaderVersion_Count;
}

const ShaderComboRecord& ShaderComboTable::Record(int32_t code, int32_t version) {
    int32_t group = ShaderTypeToGroup(code);
    int32_t variant = 0;
    if (version >= 0 && version < int32_t(ShaderVersion_Count))
        variant = kShaderVariantByVersion[version] < 0 ? 0 : kShaderVariantByVersion[version];
    else
        group = 0; // no such version: no shader
    // Each group has four rows, one per variant: group 3 with variant 2 reads row 14.
    return kShaderComboTable[group * 4 + variant];
}

const VertexShaderDesc* ShaderComboTable::GetVertexShaderDesc(int32_t code, int32_t version) {
    return kVertexShaderDescTable[Record(code, version).VertexIndex];
}

const FragmentShaderDesc* ShaderComboTable::GetFragmentShaderDesc(int32_t code, int32_t version) {
    return kFragmentShaderDescTable[Record(code, version).FragmentIndex];
}

int32_t ShaderComboTable::GetVertexShaderIndex(int32_t code, int32_t version) {
    return Record(code, version).VertexIndex;
}

int32_t ShaderComboTable::GetFragmentShaderIndex(int32_t code, int32_t version) {
    return Record(code, version).FragmentIndex;
}

const ShaderProgramRecord* FindShaderProgramRecord(const uint8_t* byteCode, uint32_t length) {
    // The shortest accepted length is 36 + 8 + 16 = 60 bytes, checked first so that the later
    // reads stay inside the buffer.
    if (!byteCode || length < kContainerHeaderSize + 8 + kContainerChunkPayload ||
        std::memcmp(byteCode, "DXBC", 4) != 0 || ShaderDescsRead32(byteCode + 24) != length)
        return nullptr;
    uint32_t chunk = ShaderDescsRead32(byteCode + 32);
    // Subtracting from the length, at least 60 here, cannot wrap, while adding to an offset read
    // from the data could. At length 60 the largest chunk offset is 36.
    if (chunk > length - 8 - kContainerChunkPayload || std::memcmp(byteCode + chunk, "GLPR", 4) != 0)
        return nullptr;
    uint32_t id = ShaderDescsRead32(byteCode + chunk + 8 + 8);
    // Ids are dense from the first program's.
    uint32_t index = id - kShaderPrograms[0].Id;
    // An id below the first one wraps to a huge unsigned index, so this one comparison rejects
    // both ends.
    return index < kShaderProgramCount ? &kShaderPrograms[index] : nullptr;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
