#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kelvara::bench {

// A demo server (`program`, a kelvara-server) in a process of its own, serving the
// contest file `conf` from `folder`, its log in `folder`/server.log. The port is read
// from the log's line "listening on 127.0.0.1:PORT", so a file may ask for port 0. Stopped with SIGTERM, and waited for, at destruction.
class DemoServerProcess {
  public:
    DemoServerProcess(const std::string& program, const std::string& conf,
                      const std::string& folder);
    ~DemoServerProcess();
    DemoServerProcess(const DemoServerProcess&) = delete;
    DemoServerProcess& operator=(const DemoServerProcess&) = delete;

    // 0 when the server did not start listening within a few seconds.
    std::uint16_t Port() const { return port; }
    pid_t Pid() const { return pid; }
    // The server's peak resident memory so far (VmHWM), in KiB; -1 when unknown.
    long PeakResidentKiB() const;

  private:
    pid_t pid = -1;
    std::uint16_t port = 0;
};

}  // namespace kelvara::bench
