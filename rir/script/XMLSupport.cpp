// XML::Support: both parse operations go to the held parser as they are.
#include "rir/script/XMLSupport.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

bool Support::ParseFile(const char* path, FileOpener* opener, ParseEvents* events) {
    return parser_ ? parser_->ParseFile(path, opener, events) : false;
}

bool Support::ParseString(const char* data, uint32_t length, ParseEvents* events) {
    return parser_ ? parser_->ParseString(data, length, events) : false;
}

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
