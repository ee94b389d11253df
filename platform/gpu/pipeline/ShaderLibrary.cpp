// The process-wide table of GLSL programs by id.
#include "platform/gpu/pipeline/ShaderLibrary.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gpu/GpuLog.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Keeps registered programs in one table and turns byte code back into a pointer to its table
// entry. Registration copies the record under the mutex, and lookups take the same mutex.
// ResolveShaderByteCode reads a small record, either bare or unwrapped from a container, then
// looks up its id and checks stage and version. A program must therefore be registered before its
// byte code is resolved.
std::mutex shaderLibraryMutex;
// Built on first call, so registration also works from static initialisers that run before this
// file's own. Callers must hold shaderLibraryMutex while using the table.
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
    // emplace leaves an existing entry alone, so pointers already handed out keep seeing the same
    // record.
    auto [it, added] = ShaderTable().emplace(program.id, program);
    if (added)
        return true;
    const ShaderProgramSource& have = it->second;
    // Comparing the text rather than the pointer lets two copies of the same source count as one
    // program.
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

namespace {

// The program record inside a container; false when the container is malformed (a size field
// other than the length, chunks outside it) or has no program chunk.
bool ShaderLibraryUnwrapContainer(const uint8_t* bytes, size_t length, ShaderByteCode* out) {
    constexpr size_t kHeader = 32;
    uint32_t total = 0, count = 0;
    if (length < kHeader)
        return false;
    // Read through memcpy because the caller's bytes need not be aligned.
    std::memcpy(&total, bytes + 24, 4);
    std::memcpy(&count, bytes + 28, 4);
    // Dividing the space left avoids overflow in count * 4. A 60-byte container has room for at
    // most (60 - 32) / 4 = 7 offsets.
    if (total != length || count > (length - kHeader) / 4)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, size = 0;
        std::memcpy(&offset, bytes + kHeader + 4 * i, 4);
        // Testing offset first keeps the subtraction from wrapping. With length 60 and offset 36,
        // 24 bytes remain: 8 for the chunk header and up to 16 of content.
        if (offset > length || length - offset < 8)
            return false;
        std::memcpy(&size, bytes + offset + 4, 4);
        if (size > length - offset - 8)
            return false;
        // A program chunk of any other size is passed over like a foreign chunk, and the search
        // goes on.
        if (std::memcmp(bytes + offset, kShaderContainerProgramChunk, 4) == 0 &&
            size == sizeof(ShaderByteCode)) {
            std::memcpy(out, bytes + offset + 8, sizeof(ShaderByteCode));
            return true;
        }
    }
    return false;
}

} // namespace

const ShaderProgramSource* ResolveShaderByteCode(const void* byteCode, size_t length, ShaderStage stage,
                                                 const char* caller) {
    ShaderByteCode code;
    // The length test comes before memcmp so that shorter input is not read past its end.
    if (byteCode && length >= 4 && std::memcmp(byteCode, kShaderContainerMagic, 4) == 0) {
        if (!ShaderLibraryUnwrapContainer(static_cast<const uint8_t*>(byteCode), length, &code)) {
            Log("%s: byte code container of %zu bytes is malformed", caller, length);
            return nullptr;
        }
    } else if (!byteCode || length != sizeof(code)) {
        Log("%s: byte code of %zu bytes is not a program record", caller, length);
        return nullptr;
    } else {
        std::memcpy(&code, byteCode, sizeof(code));
    }
    if (code.magic != kShaderByteCodeMagic) {
        Log("%s: byte code is not a program record", caller);
        return nullptr;
    }
    const ShaderProgramSource* p = FindShaderProgram(code.programId);
    if (!p) {
        Log("%s: no program %u is registered", caller, code.programId);
        return nullptr;
    }
    // The caller's stage must agree with both the record and the registered program, and a version
    // mismatch rejects byte code made for another revision of the source.
    if (p->stage != stage || code.stage != stage || p->version != code.version) {
        Log("%s: program %u (%s) is not a %s program of version %u", caller, code.programId, p->name,
            stage == ShaderStage::Vertex ? "vertex" : "pixel", code.version);
        return nullptr;
    }
    return p;
}

} // namespace Rediduduv::Platform::Gpu
