// The process-wide table of GLSL programs by id.
#include "platform/gpu/ShaderLibrary.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gpu/GpuLog.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Keeps one program record per id and turns byte code blobs into those records.
// RegisterShaderProgram fills the table; ResolveShaderByteCode checks a blob and looks its id up
// through FindShaderProgram. This mutex guards the table and is not recursive, so
// ResolveShaderByteCode calls FindShaderProgram without holding it.
std::mutex shaderLibraryMutex;
// Built on first use, so a call during static initialisation finds a constructed table. Callers
// hold the mutex.
std::unordered_map<uint32_t, ShaderProgramSource>& ShaderTable() {
    static std::unordered_map<uint32_t, ShaderProgramSource> table;
    return table;
}
} // namespace

bool RegisterShaderProgram(const ShaderProgramSource& program) {
    if (!program.glsl || !program.name || program.inputCount > kMaxVertexInputs ||
        (program.stage != ShaderStage::Vertex && program.stage != ShaderStage::Pixel)) {
        Log("RegisterShaderProgram: program %u is incomplete", program.id);
        return false;
    }
    std::lock_guard<std::mutex> lock(shaderLibraryMutex);
    // emplace leaves an existing entry alone, so the first registration of an id wins.
    auto [it, added] = ShaderTable().emplace(program.id, program);
    if (added)
        return true;
    const ShaderProgramSource& have = it->second;
    // Registering the same program twice succeeds; only stage, version and source text are
    // compared, not the name.
    if (have.stage == program.stage && have.version == program.version &&
        std::strcmp(have.glsl, program.glsl) == 0)
        return true;
    Log("RegisterShaderProgram: id %u is already %s", program.id, have.name);
    return false;
}

const ShaderProgramSource* FindShaderProgram(uint32_t id) {
    std::lock_guard<std::mutex> lock(shaderLibraryMutex);
    auto it = ShaderTable().find(id);
    // Entries never move or go away once made (node-based map), so the pointer stays valid.
    return it == ShaderTable().end() ? nullptr : &it->second;
}

const ShaderProgramSource* ResolveShaderByteCode(const void* byteCode, size_t length, ShaderStage stage,
                                                 const char* caller) {
    ShaderByteCode code;
    if (!byteCode || length != sizeof(code)) {
        Log("%s: byte code of %zu bytes is not a program record", caller, length);
        return nullptr;
    }
    // Copied out because the caller's pointer may not be aligned for the struct.
    std::memcpy(&code, byteCode, sizeof(code));
    if (code.magic != kShaderByteCodeMagic) {
        Log("%s: byte code is not a program record", caller);
        return nullptr;
    }
    const ShaderProgramSource* p = FindShaderProgram(code.programId);
    if (!p) {
        Log("%s: no program %u is registered", caller, code.programId);
        return nullptr;
    }
    // The stage must agree in the request, the blob and the table.
    if (p->stage != stage || code.stage != stage || p->version != code.version) {
        Log("%s: program %u (%s) is not a %s program of version %u", caller, code.programId, p->name,
            stage == ShaderStage::Vertex ? "vertex" : "pixel", code.version);
        return nullptr;
    }
    return p;
}

} // namespace Rediduduv::Platform::Gpu
