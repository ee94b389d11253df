// The names the script-2 runtime checks for, interned once per global context and compared by
// entry identity. Indices 1 to 45 double as the built-in class ids.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace RIr {
class ASStringPool;
struct ASStringEntry;
} // namespace RIr

namespace AS2 {

class BuiltinNames {
public:
    static constexpr size_t kCount = 178;

    enum Index : uint16_t {
        kEmpty = 0,
        kObject = 1,
        kArray = 2,
        kString = 3,
        kNumber = 4,
        kBoolean = 5,
        kMovieClip = 6,
        kFunctionClass = 7,
        kButton = 9,
        kTextField = 10,
        kPoint = 14,
        kLastClassId = 45,
        kUnknown = 46,
        kBadType = 47,
        kUndefinedElement = 48, // "<undefined>"
        kDot = 49,
        kDotDot = 50,
        kUndefinedName = 51,
        kNullName = 52,
        kTrue = 53,
        kFalse = 54,
        kThis = 61,
        kSuper = 62,
        kGlobal = 63,
        kRoot = 64,
        kParent = 65,
        kArguments = 68,
        kCallee = 69,
        kCaller = 70,
        kPrototype = 77,
        kProto = 78,
        kConstructor = 79,
        kConstructorHidden = 80,
        kListeners = 81,
        kResolve = 82,
        kTypeFunction = 83,
        kTypeObject = 84,
        kObjectObject = 85,
        kToString = 86,
        kValueOf = 87,
        kOnEnterFrame = 102,
        kWidth = 126,
        kHeight = 127,
        kX = 129,
        kY = 130,
        kDigit0 = 143,
        kDigit7 = 150,
        kLength = 155,
        kBlendModeNormal = 156, // blend modes 0 to 14 from here; 0 and 1 are both "normal"
        kSunday = 171,          // day names to 177
    };

    // The static list, in index order.
    static const char* const kNames[kCount];

    BuiltinNames() = default;
    ~BuiltinNames() { Release(); }
    BuiltinNames(const BuiltinNames&) = delete;
    BuiltinNames& operator=(const BuiltinNames&) = delete;

    // Interns every name (with its lower-case twin) and holds one count of each.
    void Init(RIr::ASStringPool* pool);
    void Release();
    bool IsReady() const { return pool_ != nullptr; }

    RIr::ASStringEntry* Get(size_t index) const { return names_[index]; }
    RIr::ASStringEntry* operator[](size_t index) const { return names_[index]; }

private:
    RIr::ASStringPool* pool_ = nullptr;
    RIr::ASStringEntry* names_[kCount] = {};
};

} // namespace AS2
} // namespace Rediduduv
