// Immutable state objects: blend, depth-stencil, rasterizer and sampler states, and the
// shader objects that name registered GLSL programs. Each keeps its validated description.
#pragma once

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/pipeline/ShaderLibrary.h"

namespace Rediduduv::Platform::Gpu {

// Holds pipeline settings and shader choices as objects whose contents are fixed when they are
// made. Constructors are private, so Create is the only way in and its validation cannot be
// skipped. Desc gives a reference that lives as long as the object, while GetDesc copies and
// ignores a null target. SamplerState alone also carries changeable data, the GL name made for it.
class BlendState : public Object {
public:
    static Result Create(const BlendDesc& desc, BlendState** out);
    void GetDesc(BlendDesc* out) const;
    const BlendDesc& Desc() const { return desc_; }

private:
    explicit BlendState(const BlendDesc& desc) : desc_(desc) {}
    BlendDesc desc_;
};

class DepthStencilState : public Object {
public:
    static Result Create(const DepthStencilDesc& desc, DepthStencilState** out);
    void GetDesc(DepthStencilDesc* out) const;
    const DepthStencilDesc& Desc() const { return desc_; }

private:
    explicit DepthStencilState(const DepthStencilDesc& desc) : desc_(desc) {}
    DepthStencilDesc desc_;
};

class RasterizerState : public Object {
public:
    static Result Create(const RasterizerDesc& desc, RasterizerState** out);
    void GetDesc(RasterizerDesc* out) const;
    const RasterizerDesc& Desc() const { return desc_; }

private:
    explicit RasterizerState(const RasterizerDesc& desc) : desc_(desc) {}
    RasterizerDesc desc_;
};

class SamplerState : public Object {
public:
    static Result Create(const SamplerDesc& desc, SamplerState** out);
    void GetDesc(SamplerDesc* out) const;
    const SamplerDesc& Desc() const { return desc_; }

    // The OpenGL sampler made for it (render thread only).
    uint64_t GlContextSerial() const { return glContext_; }
    uint32_t GlName() const { return glName_; }
    // Context serial and name are set together because a GL name means something only in the
    // context that made it. An earlier name is overwritten without being deleted.
    void SetGlName(uint64_t context, uint32_t name) {
        glContext_ = context;
        glName_ = name;
    }

private:
    explicit SamplerState(const SamplerDesc& desc) : desc_(desc) {}
    // Private, so a sampler cannot be put on the stack or deleted directly by outside code.
    ~SamplerState() override;
    SamplerDesc desc_;
    // Both stay 0 until SetGlName is called.
    uint64_t glContext_ = 0;
    uint32_t glName_ = 0;
};

class VertexShader : public Object {
public:
    static Result Create(const ShaderProgramSource* program, VertexShader** out);
    const ShaderProgramSource* Program() const { return program_; }

private:
    explicit VertexShader(const ShaderProgramSource* program) : program_(program) {}
    // Not owned; must point to a record that outlives this object, such as an entry of the program
    // table.
    const ShaderProgramSource* program_;
};

class PixelShader : public Object {
public:
    static Result Create(const ShaderProgramSource* program, PixelShader** out);
    const ShaderProgramSource* Program() const { return program_; }

private:
    explicit PixelShader(const ShaderProgramSource* program) : program_(program) {}
    const ShaderProgramSource* program_;
};

} // namespace Rediduduv::Platform::Gpu
