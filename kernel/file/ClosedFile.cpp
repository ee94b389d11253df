// The shared closed files, one per error code.
#include "kernel/file/ClosedFile.h"

#include <new>

namespace Rediduduv {

ClosedFile* ClosedFile::GetShared(int32_t error) {
    // In static storage and never destroyed, so holders released during process exit still
    // find them; each keeps its creation reference and is never freed.
    struct Shared {
        ClosedFile* files[5];
        Shared() {
            alignas(ClosedFile) static unsigned char storage[5][sizeof(ClosedFile)];
            const int32_t codes[5] = {Error_None, Error_FileNotFound, Error_AccessDenied, Error_IOError,
                                      Error_DiskFull};
            for (int i = 0; i < 5; ++i)
                files[i] = ::new (storage[i]) ClosedFile(codes[i]);
        }
    };
    static Shared shared;
    switch (error) {
    case Error_None:
        return shared.files[0];
    case Error_AccessDenied:
        return shared.files[2];
    case Error_IOError:
        return shared.files[3];
    case Error_DiskFull:
        return shared.files[4];
    default:
        return shared.files[1];
    }
}

} // namespace Rediduduv
