// The default report of damaged stored bytes: a storage without files has nothing to move.
#include "as3/classes/net/SharedObjectStorage.h"

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

void SharedObjectStorage::SetAside(const char* name, const char* localPath, RIr::State*, const char* what) {
    Log::LogMessageById(&kLogTypeScriptWarning, "The shared object %s:%s is damaged: %s\n",
                        localPath ? localPath : "", name ? name : "", what ? what : "");
}

} // namespace AS3
} // namespace Rediduduv
