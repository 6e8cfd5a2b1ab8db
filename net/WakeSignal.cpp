/*
 * Wraps an eventfd counter: Raise adds one, and poll() reports it readable while it is above zero.
 */
#include "net/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kelvara {

WakeSignal::WakeSignal() : handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (handle >= 0) ::close(handle);
}

void WakeSignal::Raise() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(handle, &one, sizeof one);
}

void WakeSignal::Clear() const {
    std::uint64_t count;
    // The descriptor is non-blocking, so a read at zero fails and ends the loop.
    while (::read(handle, &count, sizeof count) > 0) {
    }
}

}  // namespace kelvara
