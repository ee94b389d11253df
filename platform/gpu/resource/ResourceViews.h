// Views of textures: shader-resource views for sampling, render-target views and
// depth-stencil views for drawing. A view holds a count on its resource.
#pragma once

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/resource/Resource.h"

namespace Rediduduv::Platform::Gpu {

class ShaderResourceView : public Object {
public:
    // desc null: the whole texture in its own (typed) format.
    static Result Create(Resource* resource, const ShaderResourceViewDesc* desc, ShaderResourceView** out);

    void GetResource(Resource** out) const { HandOut(texture_.Get(), out); }
    void GetDesc(ShaderResourceViewDesc* out) const;
    Texture2D* Texture() const { return texture_.Get(); }
    const ShaderResourceViewDesc& Desc() const { return desc_; }

private:
    ShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc& desc);
    Ref<Texture2D> texture_;
    ShaderResourceViewDesc desc_;
};

class RenderTargetView : public Object {
public:
    static Result Create(Resource* resource, const RenderTargetViewDesc* desc, RenderTargetView** out);

    void GetResource(Resource** out) const { HandOut(texture_.Get(), out); }
    void GetDesc(RenderTargetViewDesc* out) const;
    const RenderTargetViewDesc& Desc() const { return desc_; }
    Texture2D* Texture() const { return texture_.Get(); }
    const SubresourceLayout& Target() const { return *layout_; }
    FormatClass Class() const { return cls_; }

private:
    RenderTargetView(Texture2D* texture, const RenderTargetViewDesc& desc, const SubresourceLayout* layout,
                     FormatClass cls);
    Ref<Texture2D> texture_;
    RenderTargetViewDesc desc_;
    const SubresourceLayout* layout_;
    FormatClass cls_;
};

class DepthStencilView : public Object {
public:
    static Result Create(Resource* resource, const DepthStencilViewDesc* desc, DepthStencilView** out);

    void GetResource(Resource** out) const { HandOut(texture_.Get(), out); }
    void GetDesc(DepthStencilViewDesc* out) const;
    const DepthStencilViewDesc& Desc() const { return desc_; }
    Texture2D* Texture() const { return texture_.Get(); }
    const SubresourceLayout& Target() const { return *layout_; }
    FormatClass Class() const { return cls_; }

private:
    DepthStencilView(Texture2D* texture, const DepthStencilViewDesc& desc, const SubresourceLayout* layout,
                     FormatClass cls);
    Ref<Texture2D> texture_;
    DepthStencilViewDesc desc_;
    const SubresourceLayout* layout_;
    FormatClass cls_;
};

} // namespace Rediduduv::Platform::Gpu
