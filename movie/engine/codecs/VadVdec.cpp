// The codec-neutral front ends: each call goes through the codec's operation table; a null
// handle or an empty slot does nothing and answers 0 or null.
#include "movie/engine/codecs/VadVdec.h"

#include <algorithm>
#include <climits>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {

namespace vdec {

// Puts one handle type in front of interchangeable video and alpha codecs. Create pairs a codec's
// table with the codec handle that the table's own create returned, and later calls look the slot
// up in that stored table and pass the codec handle first. The templates in vdec hold the shared
// logic once, and the public functions choose the table type, the slot and the fallback answer. A
// handle has to be used with the family that created it, because the table is kept untyped and the
// two layouts part after slot 14.
const char* g_banner = nullptr;

// The handle keeps its table as a const void pointer, so the cast here is unchecked. Interface
// must be the type CreateFront was called with, or a slot number would select a function of
// another signature.
template <class Interface> const Interface* TableOf(const VadVdec* h) {
    return h ? static_cast<const Interface*>(h->interface) : nullptr;
}

// Calls slot `Slot` of the handle's table with the codec handle first; `fallback` when either is
// missing.
template <class Interface, auto Slot, class R, class... A> R Forward(VadVdec* h, R fallback, A... a) {
    // Slot is a template argument, a pointer to a table member, so one body serves functions of
    // different signatures. The type of fallback sets R, which is why callers returning pointers
    // pass a typed null.
    const Interface* t = TableOf<Interface>(h);
    // Both tests are needed: the first covers a null handle, the second a codec that leaves this
    // operation out, as the MPEG adapter does with slot16.
    if (!t || !(t->*Slot))
        return fallback;
    return (t->*Slot)(h->codec, a...);
}

// A separate version for slots without a result. When the call is not forwarded, output arguments
// keep whatever the caller had in them.
template <class Interface, auto Slot, class... A> void ForwardVoid(VadVdec* h, A... a) {
    const Interface* t = TableOf<Interface>(h);
    if (t && t->*Slot)
        (t->*Slot)(h->codec, a...);
}

// Makes the front handle first and the codec behind it second, so a failed codec has just one
// block to undo. The create slot is required, unlike the other slots, since a handle without a
// codec would be of no use.
template <class Interface>
VadVdec* CreateFront(const Interface* interface, VadMemAllocator* allocator, const VadVdecCreateParams* params,
                     const char* failure) {
    if (!interface || !allocator || !interface->create)
        return nullptr;
    auto* h = static_cast<VadVdec*>(allocator->Allocate(int32_t(sizeof(VadVdec)), "VadVdec: HnObj", 4));
    if (!h) {
        // The failure text belongs to the caller, so the error shows which front end ran out of
        // memory. A codec that fails to create is not reported here.
        vadErr_NotifyCode(kVadErrLevelError, failure, -3);
        return nullptr;
    }
    h->interface = interface;
    h->allocator = allocator;
    h->codec = interface->create(allocator, params);
    // The front handle is given back to the same allocator, and the caller sees null in both
    // failure cases.
    if (!h->codec) {
        allocator->Free(h);
        return nullptr;
    }
    return h;
}

// The codec goes first, because its handle is reachable only through the front block. The block
// then returns to the allocator remembered at creation.
template <class Interface> void DestroyFront(VadVdec* h) {
    if (!h)
        return;
    const Interface* t = TableOf<Interface>(h);
    if (t && t->destroy)
        t->destroy(h->codec);
    h->allocator->Free(h);
}

// Adds the front end's own share, given in own, to what the codec asks for. Either output pointer
// may be null.
template <class Interface>
void CalcFront(const Interface* interface, const VadVdecCreateParams* params, int32_t* workSize,
               int32_t* framePoolSize, int32_t own) {
    // Both start at zero, so a missing table or slot still gives defined answers: own bytes of
    // work and a frame pool of 0.
    int32_t work = 0, pool = 0;
    if (interface && interface->calcWorkSize)
        interface->calcWorkSize(params, &work, &pool);
    // The sum is formed in 64 bits and capped. A codec answer of 1000 with own 62 gives 1062,
    // while an answer of INT32_MAX stays INT32_MAX instead of turning negative.
    if (workSize)
        *workSize = int32_t(std::min<int64_t>(int64_t(work) + own, INT32_MAX));
    if (framePoolSize)
        *framePoolSize = pool;
}

using V = VadVdecInterface;
using A = VadAlphaInterface;

} // namespace vdec


// Records the banner before looking at the table, so it is set even when the table is null or its
// initialisation fails.
int32_t vadVdec_InitializeLibrary(const VadVdecInterface* interface) {
    vdec::g_banner = "\nvadVdec/PCx64 Ver.3.53 Build:Jun  1 2016 13:19:15\n";
    // A table without this slot counts as success: 0 is also what the MPEG adapter answers when it
    // is ready, and -1 is its failure.
    return interface && interface->initializeLibrary ? interface->initializeLibrary() : 0;
}
// Has to be paired with a successful initialisation, since the MPEG adapter counts its users
// across both tables.
void vadVdec_FinalizeLibrary(const VadVdecInterface* interface) {
    if (interface && interface->finalizeLibrary)
        interface->finalizeLibrary();
}
// Same calculation as the alpha version further down, which differs in the front end's share.
void vadVdec_CalcWorkSize(const VadVdecInterface* interface, const VadVdecCreateParams* params, int32_t* workSize,
                          int32_t* framePoolSize) {
    vdec::CalcFront(interface, params, workSize, framePoolSize, 62);
}
// The table pointer is stored in the handle, not copied, so the table must outlive it.
VadVdec* vadVdec_Create(const VadVdecInterface* interface, VadMemAllocator* allocator,
                        const VadVdecCreateParams* params) {
    return vdec::CreateFront(interface, allocator, params, "E2011030701M");
}
void vadVdec_Destroy(VadVdec* h) { vdec::DestroyFront<vdec::V>(h); }
// The joint returned belongs to the codec and goes away with it in vadVdec_Destroy.
VadSj* vadVdec_GetInputSj(VadVdec* h) { return vdec::Forward<vdec::V, &vdec::V::getInputSj>(h, static_cast<VadSj*>(nullptr)); }
// A null handle answers 0, which is also the status of an MPEG handle that has not been started.
int32_t vadVdec_GetStatus(VadVdec* h) { return vdec::Forward<vdec::V, &vdec::V::getStatus>(h, 0); }
void vadVdec_ProcessInput(VadVdec* h) { vdec::ForwardVoid<vdec::V, &vdec::V::processInput>(h); }
// With the MPEG adapter, 1 means a picture was decoded; 0 covers nothing to do, no free frame and
// failure, so the status tells them apart.
int32_t vadVdec_ExecuteDecode(VadVdec* h) { return vdec::Forward<vdec::V, &vdec::V::executeDecode>(h, 0); }
void vadVdec_SkipFrame(VadVdec* h) { vdec::ForwardVoid<vdec::V, &vdec::V::skipFrame>(h); }
void vadVdec_Start(VadVdec* h) { vdec::ForwardVoid<vdec::V, &vdec::V::start>(h); }
void vadVdec_Stop(VadVdec* h) { vdec::ForwardVoid<vdec::V, &vdec::V::stop>(h); }
void vadVdec_SetInputEnd(VadVdec* h) { vdec::ForwardVoid<vdec::V, &vdec::V::setInputEnd>(h); }
int32_t vadVdec_GetNumQueuedPictures(VadVdec* h) { return vdec::Forward<vdec::V, &vdec::V::getNumQueuedPictures>(h, 0); }
int32_t vadVdec_GetNumReadyFrames(VadVdec* h) { return vdec::Forward<vdec::V, &vdec::V::getNumReadyFrames>(h, 0); }
// Looks at the next frame without taking it; a later vadVdec_GetFrame returns the same one.
uint8_t* vadVdec_PeekFrame(VadVdec* h, VadMvDecodedFrame* out) {
    return vdec::Forward<vdec::V, &vdec::V::peekFrame>(h, static_cast<uint8_t*>(nullptr), out);
}
int32_t vadVdec_CopyFrameToBuffers(VadVdec* h, VadMvPlaneBuffers* out, const VadMvDecodedFrame* frame) {
    return vdec::Forward<vdec::V, &vdec::V::copyFrameToBuffers>(h, 0, out, frame);
}
// Lends the frame to the caller, who hands it back through vadVdec_ReleaseFramePointer so that the
// pool does not run dry.
uint8_t* vadVdec_GetFrame(VadVdec* h, VadMvDecodedFrame* out) {
    return vdec::Forward<vdec::V, &vdec::V::getFrame>(h, static_cast<uint8_t*>(nullptr), out);
}
void vadVdec_ReleaseFramePointer(VadVdec* h, const VadMvDecodedFrame* frame) {
    vdec::ForwardVoid<vdec::V, &vdec::V::releaseFrame>(h, frame);
}
void vadVdec_GetExtraInfo(VadVdec* h, uint32_t out[2]) { vdec::ForwardVoid<vdec::V, &vdec::V::getExtraInfo>(h, out); }
// Time and unit stay unwritten for a null handle or an empty slot, so the caller should set them
// beforehand.
void vadVdec_GetSectionStartTime(VadVdec* h, int32_t section, uint64_t* time, uint64_t* unit) {
    vdec::ForwardVoid<vdec::V, &vdec::V::getSectionStartTime>(h, section, time, unit);
}
void vadVdec_GetPoolCounts(VadVdec* h, int32_t out[5]) { vdec::ForwardVoid<vdec::V, &vdec::V::getPoolCounts>(h, out); }
void vadVdec_SetFrameRate(VadVdec* h, uint32_t numerator, uint32_t denominator) {
    vdec::ForwardVoid<vdec::V, &vdec::V::setFrameRate>(h, numerator, denominator);
}
void vadVdec_SetStartFrame(VadVdec* h, int32_t first, int32_t framesToTarget) {
    vdec::ForwardVoid<vdec::V, &vdec::V::setStartFrame>(h, first, framesToTarget);
}
void vadVdec_SetHeaderCallback(VadVdec* h, VadVdecHeaderCallback callback, void* user) {
    vdec::ForwardVoid<vdec::V, &vdec::V::setHeaderCallback>(h, callback, user);
}
void vadVdec_SetCpuMask(VadVdec* h, int32_t mask) { vdec::ForwardVoid<vdec::V, &vdec::V::setCpuMask>(h, mask); }
void vadVdec_SetThreadParams(VadVdec* h, int32_t count, const uint64_t* affinities, const int32_t* priorities) {
    vdec::ForwardVoid<vdec::V, &vdec::V::setThreadParams>(h, count, affinities, priorities);
}
void vadVdec_SetPictureHook(VadVdec* h, VadVdecPictureHook hook, void* user) {
    vdec::ForwardVoid<vdec::V, &vdec::V::setPictureHook>(h, hook, user);
}
// Null until vadVdec_InitializeLibrary has run once.
const char* vadVdec_GetBanner() { return vdec::g_banner; }

// Unlike the video version this records no banner.
int32_t VadAlphaDec_InitializeLibrary(const VadAlphaInterface* interface) {
    return interface && interface->initializeLibrary ? interface->initializeLibrary() : 0;
}
void VadAlphaDec_FinalizeLibrary(const VadAlphaInterface* interface) {
    if (interface && interface->finalizeLibrary)
        interface->finalizeLibrary();
}
// The codec's calculation is the same kind of call as for video; only the front end's share
// differs, 46 here.
void VadAlphaDec_CalcWorkSize(const VadAlphaInterface* interface, const VadVdecCreateParams* params,
                              int32_t* workSize, int32_t* framePoolSize) {
    vdec::CalcFront(interface, params, workSize, framePoolSize, 46);
}
// The handle has the same C++ type as a video handle, so the compiler does not notice when it is
// passed to a vadVdec function.
VadVdec* VadAlphaDec_Create(const VadAlphaInterface* interface, VadMemAllocator* allocator,
                            const VadVdecCreateParams* params) {
    return vdec::CreateFront(interface, allocator, params, "E2011030702M");
}
void VadAlphaDec_Destroy(VadVdec* h) { vdec::DestroyFront<vdec::A>(h); }
VadSj* VadAlphaDec_GetInputSj(VadVdec* h) { return vdec::Forward<vdec::A, &vdec::A::getInputSj>(h, static_cast<VadSj*>(nullptr)); }
int32_t VadAlphaDec_GetStatus(VadVdec* h) { return vdec::Forward<vdec::A, &vdec::A::getStatus>(h, 0); }
void VadAlphaDec_ProcessInput(VadVdec* h) { vdec::ForwardVoid<vdec::A, &vdec::A::processInput>(h); }
int32_t VadAlphaDec_ExecuteDecode(VadVdec* h) { return vdec::Forward<vdec::A, &vdec::A::executeDecode>(h, 0); }
void VadAlphaDec_SkipFrame(VadVdec* h) { vdec::ForwardVoid<vdec::A, &vdec::A::skipFrame>(h); }
void VadAlphaDec_Start(VadVdec* h) { vdec::ForwardVoid<vdec::A, &vdec::A::start>(h); }
void VadAlphaDec_Stop(VadVdec* h) { vdec::ForwardVoid<vdec::A, &vdec::A::stop>(h); }
void VadAlphaDec_SetInputEnd(VadVdec* h) { vdec::ForwardVoid<vdec::A, &vdec::A::setInputEnd>(h); }
int32_t VadAlphaDec_GetNumQueuedPictures(VadVdec* h) { return vdec::Forward<vdec::A, &vdec::A::getNumQueuedPictures>(h, 0); }
int32_t VadAlphaDec_GetNumReadyFrames(VadVdec* h) { return vdec::Forward<vdec::A, &vdec::A::getNumReadyFrames>(h, 0); }
// From this slot on the alpha table's order differs from the video table's, so the slot has to be
// named through the alpha type.
uint8_t* VadAlphaDec_PeekAlphaFrame(VadVdec* h, VadMvAlphaFrame* out) {
    return vdec::Forward<vdec::A, &vdec::A::peekAlphaFrame>(h, static_cast<uint8_t*>(nullptr), out);
}
int32_t VadAlphaDec_CopyAlphaPlane(VadVdec* h, VadMvPlaneBuffer* out, const VadMvAlphaFrame* source) {
    return vdec::Forward<vdec::A, &vdec::A::copyAlphaPlane>(h, 0, out, source);
}
uint8_t* VadAlphaDec_GetAlphaFrame(VadVdec* h, VadMvAlphaFrame* out) {
    return vdec::Forward<vdec::A, &vdec::A::getAlphaFrame>(h, static_cast<uint8_t*>(nullptr), out);
}
// Matches VadAlphaDec_GetAlphaFrame, as the video release matches vadVdec_GetFrame.
void VadAlphaDec_ReleaseAlphaFrame(VadVdec* h, const VadMvAlphaFrame* frame) {
    vdec::ForwardVoid<vdec::A, &vdec::A::releaseAlphaFrame>(h, frame);
}
void VadAlphaDec_SetFrameRate(VadVdec* h, uint32_t numerator, uint32_t denominator) {
    vdec::ForwardVoid<vdec::A, &vdec::A::setFrameRate>(h, numerator, denominator);
}
void VadAlphaDec_SetStartFrame(VadVdec* h, int32_t first, int32_t framesToTarget) {
    vdec::ForwardVoid<vdec::A, &vdec::A::setStartFrame>(h, first, framesToTarget);
}
void VadAlphaDec_SetHeaderCallback(VadVdec* h, VadVdecHeaderCallback callback, void* user) {
    vdec::ForwardVoid<vdec::A, &vdec::A::setHeaderCallback>(h, callback, user);
}
void VadAlphaDec_SetCpuMask(VadVdec* h, int32_t mask) { vdec::ForwardVoid<vdec::A, &vdec::A::setCpuMask>(h, mask); }
void VadAlphaDec_SetThreadParams(VadVdec* h, int32_t count, const uint64_t* affinities, const int32_t* priorities) {
    vdec::ForwardVoid<vdec::A, &vdec::A::setThreadParams>(h, count, affinities, priorities);
}
void VadAlphaDec_SetPictureHook(VadVdec* h, VadVdecPictureHook hook, void* user) {
    vdec::ForwardVoid<vdec::A, &vdec::A::setPictureHook>(h, hook, user);
}

} // namespace Rediduduv
