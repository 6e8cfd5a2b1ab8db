#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvara {

class Socket;

// A fixed-size block of received bytes. Receives fill the last block and spill into
// new ones, so a peer sending one byte at a time costs one byte per byte, not a block.
struct ReceiveChunk {
    std::unique_ptr<char[]> data;
    std::int32_t size = 0;  // filled bytes; the rest of the block is room for the next receive
    ReceiveChunk* next = nullptr;
};

// Where the next unread byte is; a null chunk means nothing unread is buffered.
struct ReadPosition {
    ReceiveChunk* chunk = nullptr;
    std::int32_t offset = 0;
};

// Turns the byte stream of a non-blocking socket into lines and exact byte counts.
// Every read first takes what the socket has, up to `maxUnread` unread bytes, then
// either completes from the buffered bytes (and consumes them) or consumes nothing and
// sets IsIncomplete. Used by one thread. Chunks that are wholly consumed are released
// at once; what does not fit under `maxUnread` stays in the kernel, where TCP flow
// control slows the sender, so a flooding peer cannot grow the reader without bound.
// What the reader holds is `maxUnread` plus at most two blocks (the consumed head of the
// first, the room of the last), however the bytes arrive.
class SocketReader {
  public:
    // The block size: small beside any bound a channel sets (64 KiB for a stranger), so
    // the two partial blocks stay a fraction of it; large enough that a 1 MiB receive
    // is a handful of allocations.
    static constexpr std::int32_t kChunkBytes = 16 * 1024;

    // `socket` is borrowed and must outlive the reader; it must be non-blocking.
    // `capacity` is the size of one receive call, `maxUnread` the most unread bytes held.
    SocketReader(Socket* socket, std::int32_t capacity, std::int64_t maxUnread);
    ~SocketReader();
    SocketReader(const SocketReader&) = delete;
    SocketReader& operator=(const SocketReader&) = delete;

    // The bytes before the first `delimiter` into `out`, consuming them and the
    // delimiter; the result is the length of `out`. With no delimiter buffered: 0,
    // `out` untouched, nothing consumed, IsIncomplete true.
    int ReadUntil(std::string& out, char delimiter);
    // As ReadUntil, except that without a delimiter every buffered byte is taken.
    int ReadUntilOrEnd(std::string& out, char delimiter);
    // Exactly `count` bytes into `out`, or (too few buffered) 0 and nothing consumed.
    int ReadExact(std::string& out, std::uint32_t count);
    // As above; then copies min(size, count) bytes to `buffer` (no NUL) and returns
    // that number. Bytes beyond `size` are consumed and lost.
    int ReadExact(char* buffer, std::int32_t size, std::uint32_t count);

    // Unread buffered bytes as of the last fill (saturating at INT32_MAX).
    std::int32_t Available() const;
    // False for good once a fill saw the peer close or a socket error. While the reader
    // holds `maxUnread` bytes it takes nothing, so an end behind them is seen only once
    // they have been read.
    bool IsConnected() const { return connected; }
    // True when the last read found too little and consumed nothing.
    bool IsIncomplete() const { return incomplete; }
    // Drops every buffered byte; the flags stay as they are.
    void Discard();
    // A new bound on unread bytes, from the next fill on; bytes held beyond it stay.
    void SetMaxUnread(std::int64_t bytes) { maxUnread = bytes > 0 ? bytes : 1; }
    // Heap bytes the buffered blocks take, their bookkeeping included.
    std::int64_t HeldBytes() const { return held; }

  private:
    void Fill();
    void Append(const char* bytes, std::int32_t count);
    int ScanUntil(std::string& out, char delimiter, bool orEnd);
    void Commit(ReadPosition cursor, std::int64_t consumed);
    void ReleaseChunksBefore(ReceiveChunk* keep);

    Socket* socket;
    ReceiveChunk* firstChunk = nullptr;
    ReceiveChunk* lastChunk = nullptr;
    ReadPosition position;
    bool connected = true;
    bool incomplete = false;
    std::unique_ptr<char[]> receiveBuffer;
    std::int32_t capacity;
    std::int64_t maxUnread;
    std::int64_t unread = 0;
    std::int64_t held = 0;
};

}  // namespace kelvara
