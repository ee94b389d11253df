// Number's later API level: from file version 16 on, Number also carries Math's eight constants
// and eighteen class methods. The level is read when a machine makes its Number class, so whoever
// makes a machine for a movie states the movie's version around it (`MovieVersionScope`).
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr int32_t kNumberMathVersion = 16;

// The class methods of Math, which Number shares from that level on.
inline constexpr uint32_t kMathClassMethodCount = 18;
extern const NativeMethodDesc kMathClassMethods[kMathClassMethodCount];

// The movie version that machines made on this thread while the scope lives see (0: none given,
// the class tables as they stand). Scopes nest; an inner scope with version 0 keeps the outer one.
class MovieVersionScope {
public:
    explicit MovieVersionScope(int32_t version);
    ~MovieVersionScope();
    MovieVersionScope(const MovieVersionScope&) = delete;
    MovieVersionScope& operator=(const MovieVersionScope&) = delete;
    static int32_t Current();

private:
    int32_t saved_;
};

} // namespace AS3
} // namespace Rediduduv
