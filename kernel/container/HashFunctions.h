// Key hashing of the kernel hash tables: integer keys byte by byte from seed 5381, pointer
// keys by folding, and the default hash functor each key type gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Rediduduv {

inline constexpr uint64_t kHashSeed = 5381;

// h = h * 65599 + byte over the key's bytes from the last to the first (for a little-endian
// integer: from its most significant byte down).
inline uint64_t HashKeyBytes(const void* key, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    uint64_t h = kHashSeed;
    while (n > 0)
        h = h * 65599 + bytes[--n];
    return h;
}

inline constexpr uint64_t HashInt32Key(uint32_t key) {
    uint64_t h = kHashSeed;
    for (int shift = 24; shift >= 0; shift -= 8)
        h = h * 65599 + ((key >> shift) & 0xFF);
    return h;
}

inline constexpr uint64_t HashInt64Key(uint64_t key) {
    uint64_t h = kHashSeed;
    for (int shift = 56; shift >= 0; shift -= 8)
        h = h * 65599 + ((key >> shift) & 0xFF);
    return h;
}

inline uint64_t HashPointerKey(const void* p) {
    uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(p));
    return v ^ (v >> 6);
}

// The default hash of a key type: integers and enums by their bytes (narrow ones as 4-byte
// keys), pointers by their address. Other key types give their own functor to the table.
template <class T, class Enable = void> struct HashOf;

template <class T> struct HashOf<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    uint64_t operator()(T key) const {
        if constexpr (sizeof(T) <= 4)
            return HashInt32Key(uint32_t(key));
        else
            return HashInt64Key(uint64_t(key));
    }
};

template <class T> struct HashOf<T*> {
    uint64_t operator()(const T* key) const { return HashPointerKey(key); }
};

} // namespace Rediduduv
