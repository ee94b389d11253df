// Immutable state objects: blend, depth-stencil, rasterizer and sampler states, and the
// shader objects that wrap native programs. Each keeps its validated description.
#pragma once

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/ShaderProgram.h"

namespace Rediduduv::Platform::Gpu {

// Wraps pipeline descriptions and shader programs in objects that are filled once, by a private
// constructor, and only read afterwards. Outside code goes through Create, which reports a Result
// and has a pointer argument for the new object. The state classes store their own copy of the
// description, while the shader classes store just a pointer to a program.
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
    // Refers to the member itself, so the reference is good only while this object lives; GetDesc
    // takes a destination from the caller instead.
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

private:
    explicit SamplerState(const SamplerDesc& desc) : desc_(desc) {}
    SamplerDesc desc_;
};

class VertexShader : public Object {
public:
    static Result Create(const VertexProgram* program, VertexShader** out);
    const VertexProgram* Program() const { return program_; }

private:
    explicit VertexShader(const VertexProgram* program) : program_(program) {}
    // A plain pointer that this class does not free, so the program must outlive the shader for
    // Program() to stay usable.
    const VertexProgram* program_;
};

class PixelShader : public Object {
public:
    static Result Create(const PixelProgram* program, PixelShader** out);
    const PixelProgram* Program() const { return program_; }

private:
    explicit PixelShader(const PixelProgram* program) : program_(program) {}
    // Not owned, as in VertexShader.
    const PixelProgram* program_;
};

} // namespace Rediduduv::Platform::Gpu
