// Validation and set-up of texture views.
#include "platform/gpu/resource/ResourceViews.h"

#include <algorithm>
#include <new>

#include "platform/gpu/GpuLog.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// The view format must be the resource's, or a typed member of the same storage family.
bool ViewFormatFits(const Texture2D& texture, Format viewFormat) {
    const FormatInfo& own = texture.Info();
    // The texture's own format fits without a table lookup.
    if (viewFormat == own.format)
        return true;
    const FormatInfo* view = FindFormatInfo(viewFormat);
    // Equal class and element size mean the same bytes can be read through either format, so no
    // conversion or second copy is needed.
    return view && view->cls == own.cls && view->bytesPerBlock == own.bytesPerBlock;
}

// Lists what a shader view may read. Depth classes, Float3, Uint32, Uint16 and Rg16 fall to the
// default and are refused, even where the view format matches the texture.
bool ViewIsSampleable(FormatClass cls) {
    switch (cls) {
    case FormatClass::Rgba8:
    case FormatClass::Bgra8:
    case FormatClass::Bgrx8:
    case FormatClass::R8:
    case FormatClass::A8:
    case FormatClass::Rg8:
    case FormatClass::Float4:
    case FormatClass::Float2:
    case FormatClass::Float1:
    case FormatClass::Bc1:
    case FormatClass::Bc2:
    case FormatClass::Bc3:
    case FormatClass::Bc7:
        return true;
    default:
        return false;
    }
}
} // namespace

// ---- ShaderResourceView

ShaderResourceView::ShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc& desc)
    : texture_(texture), desc_(desc) {}

// Fills in the defaults of the description first, then validates the result, so defaulted and
// explicit values pass the same checks. `*out` is written only on success.
Result ShaderResourceView::Create(Resource* resource, const ShaderResourceViewDesc* desc,
                                  ShaderResourceView** out) {
    // Gives null both for a null resource and for a buffer, so one test covers the two.
    Texture2D* texture = AsTexture2D(resource);
    if (!texture) {
        Log("CreateShaderResourceView: needs a 2D texture");
        return Result::InvalidArg;
    }
    if (!(texture->BindFlags() & kBindShaderResource)) {
        Log("CreateShaderResourceView: the texture is not bound as a shader resource");
        return Result::InvalidArg;
    }
    const Texture2DDesc& td = texture->Desc();
    ShaderResourceViewDesc d;
    if (desc)
        d = *desc;
    // A texture whose own format has a separate typed form gets that form by default, so a caller
    // need not name a format.
    if (d.format == Format::Unknown)
        d.format = texture->Info().typed;
    // All bits set asks for all levels from the first one on: with 10 levels and a start of 3 the
    // count becomes 7. The second condition keeps the subtraction from wrapping; a start out of
    // range is left for the level check below to refuse.
    if (d.mipLevels == 0xFFFFFFFFu && d.mostDetailedMip < td.mipLevels)
        d.mipLevels = td.mipLevels - d.mostDetailedMip;
    const FormatInfo* vf = FindFormatInfo(d.format);
    // The null test must come first, as vf is read last. The sampling test uses the view's class.
    if (!vf || !ViewFormatFits(*texture, d.format) || !ViewIsSampleable(vf->cls)) {
        Log("CreateShaderResourceView: format %s does not fit a %s texture", FormatName(d.format),
            texture->Info().name);
        return Result::InvalidArg;
    }
    // The first condition guarantees that the subtraction in the last one cannot wrap. Comparing
    // with the remaining levels also avoids adding two caller values, a sum that could overflow.
    if (d.mostDetailedMip >= td.mipLevels || d.mipLevels == 0 ||
        d.mipLevels > td.mipLevels - d.mostDetailedMip) {
        Log("CreateShaderResourceView: levels %u+%u outside %u", d.mostDetailedMip, d.mipLevels,
            td.mipLevels);
        return Result::InvalidArg;
    }
    // As with resource creation, a null `out` means validation only, and False says that the
    // description passed.
    if (!out)
        return Result::False;
    auto* view = new (std::nothrow) ShaderResourceView(texture, d);
    if (!view)
        return Result::OutOfMemory;
    *out = view;
    return Result::Ok;
}

// Reports the description with its defaults filled in, which can differ from what the caller
// passed.
void ShaderResourceView::GetDesc(ShaderResourceViewDesc* out) const {
    if (out)
        *out = desc_;
}

// ---- RenderTargetView

RenderTargetView::RenderTargetView(Texture2D* texture, const RenderTargetViewDesc& desc,
                                   const SubresourceLayout* layout, FormatClass cls)
    : texture_(texture), desc_(desc), layout_(layout), cls_(cls) {}

// Follows the same steps as the shader view, but picks a single mip level of a single slice and
// keeps a pointer to its layout.
Result RenderTargetView::Create(Resource* resource, const RenderTargetViewDesc* desc,
                                RenderTargetView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (!texture || !(texture->BindFlags() & kBindRenderTarget)) {
        Log("CreateRenderTargetView: needs a 2D texture bound as a render target");
        return Result::InvalidArg;
    }
    RenderTargetViewDesc d;
    if (desc)
        d = *desc;
    if (d.format == Format::Unknown)
        d.format = texture->Info().typed;
    const FormatInfo* vf = FindFormatInfo(d.format);
    // Render target support is asked of the view's format, not the texture's. This completes the
    // check for textures that Texture2D::Create let through because their default view takes
    // another format.
    if (!vf || !(vf->support & kFormatSupportRenderTarget) || !ViewFormatFits(*texture, d.format)) {
        Log("CreateRenderTargetView: format %s does not fit a %s texture", FormatName(d.format),
            texture->Info().name);
        return Result::InvalidArg;
    }
    const Texture2DDesc& td = texture->Desc();
    // Has to precede the Layout call: a mip index that is too large could otherwise land on a
    // valid subresource of the next slice.
    if (d.mipSlice >= td.mipLevels || d.arraySlice >= td.arraySize) {
        Log("CreateRenderTargetView: slice %u/%u outside the texture", d.mipSlice, d.arraySlice);
        return Result::InvalidArg;
    }
    if (!out)
        return Result::False;
    // Both indexes are in range here, so Layout does not answer null: mip 1 of slice 2 with 4
    // levels is subresource 9. The class comes from the view's format, so it matches the format
    // the view was made with.
    auto* view = new (std::nothrow)
        RenderTargetView(texture, d, texture->Layout(d.mipSlice + d.arraySlice * td.mipLevels), vf->cls);
    if (!view)
        return Result::OutOfMemory;
    *out = view;
    return Result::Ok;
}

void RenderTargetView::GetDesc(RenderTargetViewDesc* out) const {
    if (out)
        *out = desc_;
}

// ---- DepthStencilView

DepthStencilView::DepthStencilView(Texture2D* texture, const DepthStencilViewDesc& desc,
                                   const SubresourceLayout* layout, FormatClass cls)
    : texture_(texture), desc_(desc), layout_(layout), cls_(cls) {}

// Stricter than the other two views: the format has to be exactly the texture's, not merely one of
// the same storage family.
Result DepthStencilView::Create(Resource* resource, const DepthStencilViewDesc* desc,
                                DepthStencilView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (!texture || !(texture->BindFlags() & kBindDepthStencil)) {
        Log("CreateDepthStencilView: needs a 2D texture bound as a depth-stencil buffer");
        return Result::InvalidArg;
    }
    DepthStencilViewDesc d;
    if (desc)
        d = *desc;
    // Defaults to the texture's own format rather than its typed form, because the comparison
    // below accepts nothing else.
    if (d.format == Format::Unknown)
        d.format = texture->Desc().format;
    const Texture2DDesc& td = texture->Desc();
    // With equal formats no depth test is needed: Texture2D::Create grants the depth-stencil flag
    // only to depth classes.
    if (d.format != td.format) {
        Log("CreateDepthStencilView: format %s does not fit a %s texture", FormatName(d.format),
            texture->Info().name);
        return Result::InvalidArg;
    }
    if (d.mipSlice >= td.mipLevels || d.arraySlice >= td.arraySize) {
        Log("CreateDepthStencilView: slice %u/%u outside the texture", d.mipSlice, d.arraySlice);
        return Result::InvalidArg;
    }
    if (!out)
        return Result::False;
    // The texture's class can be used directly, since view and texture share one format. The
    // layout pointer refers to an entry inside the texture, so it is valid only while the texture
    // lives.
    auto* view = new (std::nothrow) DepthStencilView(
        texture, d, texture->Layout(d.mipSlice + d.arraySlice * td.mipLevels), texture->Info().cls);
    if (!view)
        return Result::OutOfMemory;
    *out = view;
    return Result::Ok;
}

void DepthStencilView::GetDesc(DepthStencilViewDesc* out) const {
    if (out)
        *out = desc_;
}

} // namespace Rediduduv::Platform::Gpu
