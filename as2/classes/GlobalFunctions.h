// The functions scripts call as members of the global object: trace, the number parsers, the
// URL and markup escapes, ASSetPropFlags and ASnative. Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

// Installs the functions on the global object (not enumerated).
void InstallGlobalFunctions(GlobalContext* global);

// strtol over text in radix (2-36): white space, a sign and, in radix 16, a 0x prefix; values
// outside the 32-bit range saturate. end gets the position after the last digit, or text when
// none was read.
int32_t ParseLongClamped(const char* text, int32_t radix, const char** end);

// The escape rules of escape and unescape, appended to out: letters and digits kept, every other
// byte as %XX; %XX back to its byte (a broken escape drops itself and the two bytes after it).
void EscapeUrlText(const char* text, size_t size, std::string* out);
void UnescapeUrlText(const char* text, size_t size, std::string* out);

// Sets a string member of target for each name=value pair of text (pairs split at '&', the first
// '=' ends the name, CR stored as LF, the target's setters run). No unescaping. False for an
// empty text.
bool DecodeVariables(Environment* env, ObjectInterface* target, const char* text, size_t size);

} // namespace AS2
} // namespace Rediduduv
