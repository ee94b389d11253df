// The player's atomic operations on plain words, all with full barriers. Counters and
// pointers shared between threads go through these; any thread may call them.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Adds delta to *counter and returns the value it held before.
inline int32_t AtomicExchangeAdd(volatile int32_t* counter, int32_t delta) {
    return __atomic_fetch_add(counter, delta, __ATOMIC_SEQ_CST);
}

// Stores newValue when *word holds expected; true when the store happened.
inline bool AtomicCompareExchange(volatile int32_t* word, int32_t expected, int32_t newValue) {
    return __atomic_compare_exchange_n(word, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Stores newValue into *word and returns the pointer it held before.
inline void* AtomicExchangePointer(void* volatile* word, void* newValue) {
    return __atomic_exchange_n(word, newValue, __ATOMIC_SEQ_CST);
}

template <class T> inline T* AtomicExchangePointer(T* volatile* word, T* newValue) {
    return __atomic_exchange_n(word, newValue, __ATOMIC_SEQ_CST);
}

// A read that sees every store completed by other threads before it.
inline int32_t AtomicLoad(const volatile int32_t* word) {
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

inline void AtomicStore(volatile int32_t* word, int32_t value) {
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}

// Adds one to *counter unless it holds 0 (an object already on its way out); true when it added.
inline bool AtomicIncrementUnlessZero(volatile int32_t* counter) {
    int32_t count = AtomicLoad(counter);
    while (count != 0) {
        if (AtomicCompareExchange(counter, count, count + 1))
            return true;
        count = AtomicLoad(counter);
    }
    return false;
}

} // namespace Rediduduv
