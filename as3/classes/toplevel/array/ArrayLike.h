// The receiver of an Array method: an array, or any other object taken as an array-like (its
// "length" and its index-named properties, read through its prototypes), which the method works
// on as a copy and which gets the copy's changes written back. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

class ArrayInstance;
class AS3Object;
class VM;

class ArrayLikeReceiver {
public:
    // The array the method works on; null with TypeError 1034 pending for a receiver that is no
    // object, or with another exception pending when reading the array-like raised one.
    ArrayInstance* Load(VM& vm, const AS3Value& self);
    // After a method that changes its array: each index whose presence or value changed is
    // written to (or deleted from) the array-like, then its "length". Nothing for an array.
    bool WriteBack(VM& vm);
    // The result a method gives as "this array": the array-like itself when there is one.
    void SetThisResult(AS3Value& out) const;
    bool IsArrayLike() const { return like_ != nullptr; }

private:
    struct Loaded {
        uint64_t index;
        AS3Value value;
    };

    AS3Object* like_ = nullptr;
    AS3Value likeHolder_;
    AS3Value copyHolder_;
    ArrayInstance* copy_ = nullptr;
    Array<Loaded> loaded_; // sorted by index
    uint64_t length_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
