// Statistics categories of the script virtual machine's memory.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

inline constexpr uint32_t kVMStatGeneral = 2;
inline constexpr uint32_t kVMStatASString = 324;
inline constexpr uint32_t kVMStatVM = 328;
inline constexpr uint32_t kVMStatAS3VM = 329;
inline constexpr uint32_t kVMStatSlotInfoHash = 334;
inline constexpr uint32_t kVMStatVMAbcFile = 341;
inline constexpr uint32_t kVMStatIntNamespace = 342;
inline constexpr uint32_t kVMStatTracer = 348;

} // namespace AS3
} // namespace Rediduduv
