/*
 * Keeps what a socket delivers in a linked list of blocks and serves delimited or counted reads
 * from it. A read starts with Fill, which hands received bytes to Append, then checks that the
 * request can be met, copies the bytes out and ends in Commit, which moves the position and frees
 * the blocks behind it. Between calls, unread equals the bytes from position to the end of the
 * list, and position is either null or at a received byte, not at the end of a block.
 */
#include "net/SocketReader.h"

#include <climits>
#include <cstring>

#include "net/Socket.h"

namespace kelvara {

// Both limits are at least 1: with a capacity of 0 a receive could return 0, which Fill takes for
// the end of the stream, and with a maxUnread of 0 Fill would not receive at all.
SocketReader::SocketReader(Socket* socket, std::int32_t capacity, std::int64_t maxUnread)
    : socket(socket),
      receiveBuffer(new char[static_cast<std::size_t>(capacity > 0 ? capacity : 1)]),
      capacity(capacity > 0 ? capacity : 1),
      maxUnread(maxUnread > 0 ? maxUnread : 1) {}

SocketReader::~SocketReader() {
    Discard();
}

void SocketReader::Fill() {
    // Once the connection is gone the descriptor may be closed and its number reused,
    // so nothing is read from it any more.
    while (connected && unread < maxUnread) {
        const std::int64_t room = maxUnread - unread;
        // Asking for no more than the room keeps unread within the bound: with maxUnread 65536,
        // unread 65000 and capacity 4096, this asks for 536 bytes.
        const int n = socket->Receive(receiveBuffer.get(),
                                      room < capacity ? static_cast<int>(room) : capacity);
        if (n > 0) {
            Append(receiveBuffer.get(), n);
            continue;
        }
        if (n < 0 && socket->WouldBlock()) return;
        // Zero means the peer closed, and a negative result other than would-block is an error;
        // bytes already buffered stay readable after either.
        connected = false;
    }
}

void SocketReader::Append(const char* bytes, std::int32_t count) {
    // With nothing unread every block has been released, so the first block made here
    // holds the next unread byte.
    unread += count;
    while (count > 0) {
        if (lastChunk == nullptr || lastChunk->size == kChunkBytes) {
            auto* chunk = new ReceiveChunk;
            chunk->data.reset(new char[kChunkBytes]);
            held += kChunkBytes + static_cast<std::int64_t>(sizeof(ReceiveChunk));
            if (lastChunk == nullptr) {
                firstChunk = chunk;
            } else {
                lastChunk->next = chunk;
            }
            lastChunk = chunk;
            if (position.chunk == nullptr) position = ReadPosition{chunk, 0};
        }
        // One receive can straddle blocks: with 16000 bytes in the last block and 1000 to store,
        // 384 go here and the next pass puts 616 into a new block.
        const std::int32_t room = kChunkBytes - lastChunk->size;
        const std::int32_t take = count < room ? count : room;
        std::memcpy(lastChunk->data.get() + lastChunk->size, bytes, static_cast<std::size_t>(take));
        lastChunk->size += take;
        bytes += take;
        count -= take;
    }
}

void SocketReader::ReleaseChunksBefore(ReceiveChunk* keep) {
    while (firstChunk != nullptr && firstChunk != keep) {
        ReceiveChunk* next = firstChunk->next;
        delete firstChunk;
        held -= kChunkBytes + static_cast<std::int64_t>(sizeof(ReceiveChunk));
        firstChunk = next;
    }
    // Without this the next Append would write into a freed block.
    if (firstChunk == nullptr) lastChunk = nullptr;
}

// Callers copy their bytes out first, since this may free the blocks they lie in; a null cursor
// frees them all.
void SocketReader::Commit(ReadPosition cursor, std::int64_t consumed) {
    position = cursor;
    unread -= consumed;
    incomplete = false;
    ReleaseChunksBefore(position.chunk);
}

int SocketReader::ScanUntil(std::string& out, char delimiter, bool orEnd) {
    Fill();
    if (position.chunk == nullptr) {
        incomplete = true;
        return 0;
    }
    // Find the delimiter first, so that nothing is touched when it is missing.
    ReceiveChunk* chunk = position.chunk;
    std::int32_t offset = position.offset;
    const char* hit = nullptr;
    while (chunk != nullptr) {
        const char* begin = chunk->data.get() + offset;
        hit = static_cast<const char*>(
            std::memchr(begin, delimiter, static_cast<std::size_t>(chunk->size - offset)));
        if (hit != nullptr) break;
        chunk = chunk->next;
        offset = 0;
    }
    if (hit == nullptr && !orEnd) {
        incomplete = true;
        return 0;
    }

    out.clear();
    std::int64_t consumed = 0;
    ReceiveChunk* walk = position.chunk;
    std::int32_t from = position.offset;
    for (;;) {
        const char* begin = walk->data.get() + from;
        if (walk == chunk) {
            out.append(begin, static_cast<std::size_t>(hit - begin));
            consumed += (hit - begin) + 1;
            std::int32_t after = static_cast<std::int32_t>(hit - walk->data.get()) + 1;
            ReadPosition cursor{walk, after};
            // With "ab;cd" buffered and ';' as delimiter, the hit is at index 2: out gets 2 bytes,
            // 3 are consumed and the cursor is at 3. If the block ended there, the cursor would go
            // to the next block or to null, so that Commit can free this one.
            if (after == walk->size) cursor = ReadPosition{walk->next, 0};
            Commit(cursor, consumed);
            // An empty line gives 0 too; only IsIncomplete tells it from a missing delimiter.
            return static_cast<int>(out.size());
        }
        out.append(begin, static_cast<std::size_t>(walk->size - from));
        consumed += walk->size - from;
        if (walk->next == nullptr) break;  // only when orEnd: no delimiter anywhere
        walk = walk->next;
        from = 0;
    }
    Commit(ReadPosition{}, consumed);
    return static_cast<int>(out.size());
}

int SocketReader::ReadUntil(std::string& out, char delimiter) {
    return ScanUntil(out, delimiter, false);
}

int SocketReader::ReadUntilOrEnd(std::string& out, char delimiter) {
    return ScanUntil(out, delimiter, true);
}

int SocketReader::ReadExact(std::string& out, std::uint32_t count) {
    Fill();
    if (unread < static_cast<std::int64_t>(count)) {
        incomplete = true;
        return 0;
    }
    out.clear();
    out.reserve(count);
    ReadPosition cursor = position;
    std::int64_t left = count;
    while (left > 0) {
        const std::int32_t inChunk = cursor.chunk->size - cursor.offset;
        const std::int32_t take = left < inChunk ? static_cast<std::int32_t>(left) : inChunk;
        out.append(cursor.chunk->data.get() + cursor.offset, static_cast<std::size_t>(take));
        left -= take;
        cursor.offset += take;
        if (cursor.offset == cursor.chunk->size) cursor = ReadPosition{cursor.chunk->next, 0};
    }
    Commit(cursor, count);
    return static_cast<int>(out.size());
}

int SocketReader::ReadExact(char* buffer, std::int32_t size, std::uint32_t count) {
    std::string _str;
    // With too few bytes buffered _str stays empty, so the result is 0 and buffer is untouched.
    ReadExact(_str, count);
    std::size_t n = _str.size();
    if (size < 0) n = 0;
    if (n > static_cast<std::size_t>(size)) n = static_cast<std::size_t>(size);
    if (n > 0) std::memcpy(buffer, _str.data(), n);
    return static_cast<int>(n);
}

std::int32_t SocketReader::Available() const {
    return unread > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(unread);
}

void SocketReader::Discard() {
    ReleaseChunksBefore(nullptr);
    position = ReadPosition{};
    unread = 0;
}

}  // namespace kelvara
