// Validation of input elements, offset resolution and semantic matching.
#include "platform/gpu/pipeline/InputLayout.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "platform/gpu/GpuLog.h"

namespace Rediduduv::Platform::Gpu {

// Turns element descriptions into a checked list of vertex reads and maps a program's inputs onto
// that list by semantic. Create validates each element, fixes its byte offset, takes its size and
// decoder from the format table, then runs Match against the signature so that a layout which
// cannot feed it is refused at once. Bind later answers the same question for the program being
// drawn with, going back to Match only when the program differs from the cached one. The cached
// program and its map form one answer and must change together.
Result InputLayout::Create(const InputElementDesc* elements, uint32_t count,
                           const ShaderProgramSource* signature, InputLayout** out) {
    if (!signature || (count > 0 && !elements) || count > kMaxInputElements) {
        Log("CreateInputLayout: %u elements without a usable signature", count);
        return Result::InvalidArg;
    }
    std::vector<Element> resolved;
    resolved.reserve(count);
    // One running end offset per slot, so elements of different slots may be interleaved in the
    // list without disturbing each other's packing.
    uint32_t nextOffset[kVertexBufferSlots] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        const FormatInfo* info = FindFormatInfo(e.format);
        if (!e.semanticName || !info || !info->decode || e.inputSlot >= kVertexBufferSlots) {
            Log("CreateInputLayout: element %u (%s, format %u, slot %u) is not usable", i,
                e.semanticName ? e.semanticName : "(none)", static_cast<uint32_t>(e.format), e.inputSlot);
            return Result::InvalidArg;
        }
        // Appending starts at the end of the previous element of the same slot: a 12-byte float3
        // at 0 puts an appended float2 at 12 and the next one at 20. An explicit offset moves that
        // end as well.
        uint32_t offset =
            e.alignedByteOffset == kAppendAligned ? nextOffset[e.inputSlot] : e.alignedByteOffset;
        if (offset > 2048) {
            Log("CreateInputLayout: element %u offset %u too large", i, offset);
            return Result::InvalidArg;
        }
        // Match stops at the first hit, so a second element with the same semantic could never be
        // reached. The comparison ignores case because Match does.
        for (const Element& prior : resolved) {
            if (prior.semanticIndex == e.semanticIndex &&
                strcasecmp(prior.semanticName.c_str(), e.semanticName) == 0) {
                Log("CreateInputLayout: semantic %s%u appears twice", e.semanticName, e.semanticIndex);
                return Result::InvalidArg;
            }
        }
        nextOffset[e.inputSlot] = offset + info->bytesPerBlock;
        resolved.push_back(Element{e.semanticName, e.semanticIndex, e.format, e.inputSlot, offset,
                                   info->bytesPerBlock, e.inputSlotClass == InputClassification::PerInstance,
                                   e.instanceDataStepRate, info->decode});
    }
    uint8_t map[kMaxVertexInputs];
    if (!Match(resolved, signature, map)) {
        Log("CreateInputLayout: the layout lacks an input of program %s", signature->name);
        return Result::InvalidArg;
    }
    // A null out asks for validation alone, which is why it is tested only after every check has
    // passed.
    if (!out)
        return Result::False;
    auto* layout = new (std::nothrow) InputLayout();
    if (!layout)
        return Result::OutOfMemory;
    layout->elements_ = std::move(resolved);
    // Seeds the cache with the match just made, so a first Bind with the signature program needs
    // no search.
    layout->cachedProgram_ = signature;
    std::memcpy(layout->cachedMap_, map, sizeof(map));
    *out = layout;
    return Result::Ok;
}

// For each program input, scans the elements in order and stores the index of the match. Extra
// elements are ignored; one missing input fails the whole match, leaving map partly written.
bool InputLayout::Match(const std::vector<Element>& elements, const ShaderProgramSource* program,
                        uint8_t map[kMaxVertexInputs]) {
    for (uint32_t i = 0; i < program->inputCount && i < kMaxVertexInputs; ++i) {
        const ShaderInput& input = program->inputs[i];
        bool found = false;
        for (size_t e = 0; e < elements.size(); ++e) {
            if (elements[e].semanticIndex == input.semanticIndex && input.semanticName &&
                strcasecmp(elements[e].semanticName.c_str(), input.semanticName) == 0) {
                // The index fits a byte because Create admits at most 16 elements.
                map[i] = static_cast<uint8_t>(e);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool InputLayout::Bind(const ShaderProgramSource* program, uint8_t map[kMaxVertexInputs]) {
    if (program != cachedProgram_) {
        // Matching into a local array keeps the cached program and map a valid pair when the match
        // fails.
        uint8_t fresh[kMaxVertexInputs];
        if (!Match(elements_, program, fresh))
            return false;
        cachedProgram_ = program;
        std::memcpy(cachedMap_, fresh, sizeof(fresh));
    }
    std::memcpy(map, cachedMap_, sizeof(cachedMap_));
    return true;
}

} // namespace Rediduduv::Platform::Gpu
