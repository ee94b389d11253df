// MovieDefDestructionListener: what a bound movie definition tells the objects that registered
// with it when it is destroyed.
#pragma once

namespace Rediduduv {
namespace RIr {

class MovieDefImpl;

// Called from the definition's destructor under the definition's listener lock, on the thread
// that dropped its last reference.
class MovieDefDestructionListener {
public:
    virtual ~MovieDefDestructionListener() = default;
    virtual void OnMovieDefDestroyed(MovieDefImpl* def) = 0;
};

} // namespace RIr
} // namespace Rediduduv
