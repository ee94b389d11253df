// Input layouts: which vertex buffer bytes feed each input (attribute location) of a vertex
// program, matched by semantic name (case-insensitive) and index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/pipeline/ShaderLibrary.h"
#include "platform/gpu/resource/FormatInfo.h"

namespace Rediduduv::Platform::Gpu {

inline constexpr uint32_t kVertexBufferSlots = 8;
inline constexpr uint32_t kMaxInputElements = 16;

class InputLayout : public Object {
public:
    struct Element {
        std::string semanticName;
        uint32_t semanticIndex;
        Format format;
        uint32_t slot;
        uint32_t offset; // resolved byte offset in the slot's vertex
        uint32_t size;   // bytes read
        bool perInstance;
        uint32_t stepRate;
        VertexDecodeFunction decode;
    };

    // Every input of `signature` must have an element, as the program's signature demands.
    static Result Create(const InputElementDesc* elements, uint32_t count,
                         const ShaderProgramSource* signature, InputLayout** out);

    uint32_t ElementCount() const { return static_cast<uint32_t>(elements_.size()); }
    const Element& GetElement(uint32_t i) const { return elements_[i]; }

    // Element index for each input of `program` (in the program's order); false when an input
    // has none. The last program's answer is cached: call from the drawing thread.
    bool Bind(const ShaderProgramSource* program, uint8_t map[kMaxVertexInputs]);

private:
    InputLayout() = default;
    static bool Match(const std::vector<Element>& elements, const ShaderProgramSource* program,
                      uint8_t map[kMaxVertexInputs]);

    std::vector<Element> elements_;
    const ShaderProgramSource* cachedProgram_ = nullptr;
    uint8_t cachedMap_[kMaxVertexInputs] = {};
};

} // namespace Rediduduv::Platform::Gpu
