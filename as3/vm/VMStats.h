// Statistics categories of the script virtual machine's memory.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

inline constexpr uint32_t kStatGeneral = 2;
inline constexpr uint32_t kStatASString = 324;
inline constexpr uint32_t kStatVM = 328;
inline constexpr uint32_t kStatAS3VM = 329;
inline constexpr uint32_t kStatSlotInfoHash = 334;
inline constexpr uint32_t kStatVMAbcFile = 341;
inline constexpr uint32_t kStatIntNamespace = 342;
inline constexpr uint32_t kStatTracer = 348;

} // namespace AS3
} // namespace Rediduduv
