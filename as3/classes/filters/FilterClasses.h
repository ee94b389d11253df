// The class records of flash.filters, whose instances are made for new with native defaults and
// filled by script constructors through T::Construct. Game thread only.
#pragma once

#include "as3/classes/filters/BitmapFilter.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Makes BitmapFilter first, so that a filter class made before it still finds its parent.
void LoadBitmapFilterClass(VM& vm, const NativeClassDesc& desc);

template <class T> ClassTraits* MakeFilterClass(VM& vm, const NativeClassDesc& desc) {
    LoadBitmapFilterClass(vm, desc);
    return MakeNativeClassOf<NativeClass, NativeInstanceTraits<T, NativeConstructor::kArgs>>(vm, desc);
}

extern const NativeTypeDesc kBitmapFilterType;
extern const NativeClassDesc kBitmapFilterClassDesc;
extern const NativeClassDesc kBlurFilterClassDesc;
extern const NativeClassDesc kDropShadowFilterClassDesc;
extern const NativeClassDesc kGlowFilterClassDesc;
extern const NativeClassDesc kBevelFilterClassDesc;
extern const NativeClassDesc kGradientGlowFilterClassDesc;
extern const NativeClassDesc kGradientBevelFilterClassDesc;
extern const NativeClassDesc kColorMatrixFilterClassDesc;
extern const NativeClassDesc kDisplacementMapFilterClassDesc;
extern const NativeClassDesc kConvolutionFilterClassDesc;
extern const NativeClassDesc kShaderFilterClassDesc;
extern const NativeClassDesc kBitmapFilterQualityClassDesc;
extern const NativeClassDesc kBitmapFilterTypeClassDesc;
extern const NativeClassDesc kDisplacementMapFilterModeClassDesc;

// The entries for the on-demand class table (a comma follows at the use).
#define RD_FILTER_CLASS_RECORDS                                                                              \
    &kBitmapFilterClassDesc, &kBlurFilterClassDesc, &kDropShadowFilterClassDesc, &kGlowFilterClassDesc,      \
        &kBevelFilterClassDesc, &kGradientGlowFilterClassDesc, &kGradientBevelFilterClassDesc,               \
        &kColorMatrixFilterClassDesc, &kDisplacementMapFilterClassDesc, &kConvolutionFilterClassDesc,        \
        &kShaderFilterClassDesc, &kBitmapFilterQualityClassDesc, &kBitmapFilterTypeClassDesc,                \
        &kDisplacementMapFilterModeClassDesc

} // namespace AS3
} // namespace Rediduduv
