// TextInputHost: the installed host.
#include "rir/text/TextInputHost.h"

#include <atomic>

namespace Rediduduv {

namespace {

// Publishes one host pointer, null until installed; the release store and acquire load let a
// reader see the host's finished construction.
std::atomic<TextInputHost*> TextInputHostInstalled{nullptr};

} // namespace

// Overwrites the pointer without deleting the previous host.
void TextInputHost::Install(TextInputHost* host) {
    TextInputHostInstalled.store(host, std::memory_order_release);
}

TextInputHost* TextInputHost::Get() {
    return TextInputHostInstalled.load(std::memory_order_acquire);
}

} // namespace Rediduduv
