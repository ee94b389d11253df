// The class records of flash.filters and the instance traits they share: instances made for new
// (native defaults), script constructors through T::Construct. Game thread only.
#pragma once

#include "as3/classes/filters/BitmapFilter.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

template <class T> class FilterInstanceTraits : public InstanceTraits {
public:
    FilterInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        if (GetInstanceSize() < sizeof(T))
            SetInstanceSize(uint32_t(sizeof(T)));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) T(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<T>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        if (T* self = dynamic_cast<T*>(object))
            self->Construct(argc, argv);
    }
};

// Makes BitmapFilter first, so that a filter class made before it still finds its parent.
void LoadBitmapFilterClass(VM& vm, const NativeClassDesc& desc);

template <class T> ClassTraits* MakeFilterClass(VM& vm, const NativeClassDesc& desc) {
    LoadBitmapFilterClass(vm, desc);
    return MakeNativeClassOf<NativeClass, FilterInstanceTraits<T>>(vm, desc);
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
