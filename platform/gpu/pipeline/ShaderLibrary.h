// Shaders by name. A shader's "byte code" is a small record naming a registered GLSL program
// (stage, program id, version); the device compiles the program's GLSL when it first needs it
// and keeps the result per id.
//
// Registering a program: give it an id unique in the process, its stage, a version, a name for
// logs, its GLSL source (a whole GLSL 3.30 core shader, starting with "#version 330 core"),
// and for vertex programs the semantics its inputs take, in location order. Sources live in
// .glsl files beside the code that owns them; CMake's rd_embed_text turns each file into a
// header holding the text. Call RegisterShaderProgram before the byte code is used (a
// function-local static in the owner is enough), then hand MakeShaderByteCode's record to
// CreateVertexShader / CreatePixelShader / CreateInputLayout.
//
// What the GLSL sees (the binding rules the device applies after linking):
// - vertex input i is `layout(location = i) in vec4 ...` for the program's i-th semantic;
//   UNORM formats arrive normalised, UINT formats as their value in float;
// - constant buffer slot N of the vertex stage is the std140 uniform block `VSConstantsN`,
//   of the pixel stage `PSConstantsN`;
// - shader-resource slot N of the pixel stage is `uniform sampler2D PSTextureN` (of the vertex
//   stage `VSTextureN`), sampled with the sampler state bound at slot N of that stage;
// - a vertex program writes gl_Position in Direct3D clip space (y up, depth 0..1); the pixel
//   program writes `out vec4` at location 0 per render target; varyings match by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv::Platform::Gpu {

inline constexpr uint32_t kMaxVertexInputs = 8;
inline constexpr uint32_t kConstantBufferSlots = 4;
inline constexpr uint32_t kShaderResourceSlots = 8;
inline constexpr uint32_t kSamplerSlots = 8;

enum class ShaderStage : uint32_t { Vertex = 1, Pixel = 2 };

// An input the vertex program reads, matched against the input layout by semantic.
struct ShaderInput {
    const char* semanticName;
    uint32_t semanticIndex;
};

struct ShaderProgramSource {
    uint32_t id;
    ShaderStage stage;
    uint32_t version;
    const char* name;
    const char* glsl;
    uint32_t inputCount; // vertex programs
    ShaderInput inputs[kMaxVertexInputs];
};

inline constexpr uint32_t kShaderByteCodeMagic = 0x4C534C47; // "GLSL"

// What CreateVertexShader / CreatePixelShader take as byte code.
struct ShaderByteCode {
    uint32_t magic = kShaderByteCodeMagic;
    ShaderStage stage = ShaderStage::Vertex;
    uint32_t programId = 0;
    uint32_t version = 0;
};

// The same record may also come inside a container shaped like compiled Direct3D byte code:
// "DXBC", 16 checksum bytes, uint32 1, uint32 total size (= the byte length), uint32 chunk count,
// uint32 offsets of the chunks; a chunk is a four-character code, a uint32 size and its bytes.
// The chunk "GLPR" (16 bytes) holds the ShaderByteCode record; other chunks are skipped.
inline constexpr char kShaderContainerMagic[4] = {'D', 'X', 'B', 'C'};
inline constexpr char kShaderContainerProgramChunk[4] = {'G', 'L', 'P', 'R'};

// Registers (or re-registers the same) program; false when the id is taken by a different
// program or the record is incomplete. The source text must outlive the process's use of it.
bool RegisterShaderProgram(const ShaderProgramSource& program);
// Null when no program has the id.
const ShaderProgramSource* FindShaderProgram(uint32_t id);
inline ShaderByteCode MakeShaderByteCode(const ShaderProgramSource& p) {
    return ShaderByteCode{kShaderByteCodeMagic, p.stage, p.id, p.version};
}
// The registered program the byte code names, when stage and version match; else null (logged).
const ShaderProgramSource* ResolveShaderByteCode(const void* byteCode, size_t length, ShaderStage stage,
                                                 const char* caller);

} // namespace Rediduduv::Platform::Gpu
