// Built-in strings of the script machine and its interning front to the string pool.
#include "as3/vm/object/StringManager.h"

#include <cstring>

#include "kernel/string/String.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The order is a contract: the text at position i belongs to value i of BuiltinString, so "length"
// at position 23 is what kBuiltinLength fetches. An insertion in the middle shifts each later
// handle, and the enum must move with it. With fewer texts than kBuiltinCount the array ends in
// null pointers.
const char* const kBuiltinNames[kBuiltinCount] = {
    "",
    "undefined",
    "null",
    "void",
    "true",
    "false",
    "boolean",
    "number",
    "string",
    "function",
    "object",
    "xml",
    "unknown",
    "hitArea",
    ",",
    "0",
    "NaN",
    "Infinity",
    "-Infinity",
    "[object ",
    "]",
    "namespace",
    "global",
    "length",
    "toString",
    "valueOf",
    "Class",
    "Date",
    "activate",
    "added",
    "addedToStage",
    "removed",
    "removedFromStage",
    "deactivate",
    "enterFrame",
    "frameConstructed",
    "exitFrame",
    "timer",
    "timerComplete",
    "complete",
    "progress",
    "ioError",
    "socketData",
    "open",
    "close",
    "init",
    "render",
    "resize",
    "mouseCursorChange",
    "click",
    "doubleClick",
    "mouseDown",
    "mouseMove",
    "mouseOut",
    "mouseOver",
    "mouseUp",
    "mouseWheel",
    "rollOut",
    "rollOver",
    "keyDown",
    "keyUp",
    "gamePadAnalogChange",
    "update",
    "status",
    "textInput",
    "change",
    "scroll",
    "index",
    "input",
};

} // namespace

StringManager::StringManager(RIr::ASStringPool* pool) : pool_(pool), table_(kBuiltinNames) {
    pool_->CreateBuiltinStrings(builtins_, table_, kBuiltinCount);
}

void StringManager::Release() {
    // The handles are made together in the constructor, so the first one stands for the whole set.
    if (builtins_[0])
        pool_->ReleaseStrings(builtins_, kBuiltinCount);
}

const char* const* StringManager::GetBuiltinTable() {
    return kBuiltinNames;
}

RIr::ASString StringManager::GetEmptyString() const {
    return RIr::ASString(pool_->GetEmptyEntry());
}

// Sets a handle the caller already has, where GetEmptyString makes a new one.
void StringManager::MakeEmptyASString(RIr::ASString& out) const {
    out.AssignEntry(pool_->GetEmptyEntry());
}

RIr::ASString StringManager::GetNullString() const {
    return RIr::ASString(pool_->GetNullEntry());
}

RIr::ASString StringManager::CreateFromCString(const char* text) const {
    // Tested before strlen, which must not be given a null pointer.
    if (!text)
        return GetEmptyString();
    return pool_->CreateConstStringRef(text, strlen(text), 0);
}

RIr::ASString StringManager::CreateCopyFromCString(const char* text) const {
    if (!text)
        return GetEmptyString();
    return pool_->CreateStringFromChars(text, strlen(text));
}

RIr::ASString StringManager::CreateFromString(const String& text) const {
    return pool_->CreateFromString(text);
}

// Passes pointer and length on as they are; unlike the C-string forms it has no null test of its
// own.
RIr::ASString StringManager::CreateFromChars(const char* chars, size_t length) const {
    return pool_->CreateStringFromChars(chars, length);
}

RIr::ASString StringManager::CreateFromRange(const char* begin, const char* end) const {
    if (!begin)
        return GetEmptyString();
    // The order of the pointers is compared before the subtraction, since a negative difference
    // cast to size_t would become a huge length. With begin at "abc" and no end the length is 3;
    // with end at or before begin it is 0.
    const size_t length = end ? (end > begin ? size_t(end - begin) : 0) : strlen(begin);
    return length ? CreateFromChars(begin, length) : GetEmptyString();
}

RIr::ASString StringManager::CreateFromWideChars(const char16_t* chars, size_t count) const {
    return RIr::ASString(pool_->CreateFromWide(chars, count));
}

} // namespace AS3
} // namespace Rediduduv
