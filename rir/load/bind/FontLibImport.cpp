// FontLibImport: the installed services of the fonts subsystem.
#include "rir/load/bind/FontLibImport.h"

namespace Rediduduv {
namespace RIr {

namespace {
FontLibImportServices FontLibImportInstalled;
} // namespace

void SetFontLibImportServices(const FontLibImportServices& services) {
    FontLibImportInstalled = services;
}

const FontLibImportServices& GetFontLibImportServices() {
    return FontLibImportInstalled;
}

} // namespace RIr
} // namespace Rediduduv
