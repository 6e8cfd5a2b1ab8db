#pragma once

#include <mutex>
#include <ostream>

#include "protocol/MessageObserver.h"

namespace kelvara::cli {

// The terminal client's --trace: every request sent ("> " lines) and every reply
// received ("< " lines) in readable UTF-8, control characters made visible. A code
// word never appears: the "Password" header shows a fixed mask. Safe to call from the
// receive thread and the main thread at once.
class CliTrace : public MessageObserver {
  public:
    explicit CliTrace(std::ostream& out) : out(out) {}

    void OnSending(const Message& request) override;
    void OnReceived(const Message& reply) override;

  private:
    std::ostream& out;
    std::mutex mutex;
};

}  // namespace kelvara::cli
