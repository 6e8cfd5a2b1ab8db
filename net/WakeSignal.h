#pragma once

namespace kelvara {

// A descriptor that poll() sees as readable once another thread has raised it: how a
// thread waiting on a socket is told to look up. Raise and Clear are safe from any
// thread; raises before a Clear count as one.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the descriptor could not be made (the process is out of descriptors).
    bool IsValid() const { return handle >= 0; }
    // For poll(), with POLLIN; the signal keeps ownership. -1 when not valid.
    int Handle() const { return handle; }
    void Raise() const;
    // Takes back every raise so far.
    void Clear() const;

  private:
    int handle = -1;
};

}  // namespace kelvara
