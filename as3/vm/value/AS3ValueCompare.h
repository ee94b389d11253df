// Equality, ordering and addition of script values: the operations behind ===, ==, <, <= and +.
#pragma once

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class StringManager;

// The answers of AbstractLessThan.
enum AbstractOrder : int {
    kOrderUndefined = 0, // a NaN took part
    kOrderTrue = 1,
    kOrderFalse = 2,
};

// The Number of a Boolean, int, uint or Number value.
double NumberOfNumeric(const AS3Value& v);

// ===: never runs script.
bool StrictEquals(const AS3Value& a, const AS3Value& b);

// Each of these may run script (valueOf/toString); ok is false when that raised, the exception
// is then pending and the answer is unspecified.
void AbstractEquals(bool& ok, bool& result, const AS3Value& x, const AS3Value& y);
// x < y as kOrderTrue, kOrderFalse or kOrderUndefined.
void AbstractLessThan(bool& ok, int& result, const AS3Value& x, const AS3Value& y);
// x + y. A string too long to be made also gives ok false, with nothing pending: the caller raises
// the allocation error.
void AbstractAdd(bool& ok, StringManager& strings, AS3Value& result, const AS3Value& x, const AS3Value& y);

// a < b and a <= b; a NaN on either side gives false for both.
void LessThan(bool& ok, bool& result, const AS3Value& a, const AS3Value& b);
void LessEquals(bool& ok, bool& result, const AS3Value& a, const AS3Value& b);

// The language's order of two string nodes (by UTF-16 units): negative, zero or positive.
int CompareStringNodes(const RIr::ASStringEntry* a, const RIr::ASStringEntry* b);
// The order of two UTF-8 texts whose first differing byte is at index at, by their UTF-16 code
// units as the language compares strings: a character past U+FFFF (a surrogate pair) comes
// before U+E000 to U+FFFF, where the bytes would put it after. Negative, or positive.
int CompareUtf16UnitsAt(const unsigned char* a, size_t aSize, const unsigned char* b, size_t bSize,
                        size_t at);

} // namespace AS3
} // namespace Rediduduv
