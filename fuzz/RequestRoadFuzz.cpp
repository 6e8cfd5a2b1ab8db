// The request road of the server side: bytes from a client, split anywhere, through
// the reader, the request parser and a server channel that answers every request.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "protocol/MessageParser.h"
#include "protocol/ReplyDispatcher.h"
#include "protocol/ServerChannel.h"
#include "protocol/Trace.h"

using namespace kelvara;

namespace {

// Used for each table entry and also passed to the dispatcher directly; the limits on the parsed
// request are checked before a reply is built.
void Answer(const Message& request, Message& out) {
    KELVARA_FUZZ_CHECK(request.body.size() <=
                       static_cast<std::size_t>(MessageParser::kMaxBodyLength));
    KELVARA_FUZZ_CHECK(request.headers.size() <= MessageParser::kMaxHeaders + 1);
    for (const auto& [name, value] : request.headers) {
        if (value == "-1" && name == "Content-Length") continue;
        KELVARA_FUZZ_CHECK(name.size() + value.size() < MessageParser::kMaxHeaderLine);
    }
    out = Message();
    StampProtocol(out);
    // The command's length picks the status, so the input can reach both: GET-COMPILERS has 13
    // characters and gets 200, a command of 16 gets 404.
    out.command = request.command.size() < 16 ? "200" : "404";
    out.parameter = "OK";
    out.headers["Echo"] = request.parameter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::NullStream trace;
    SetTraceOutput(&trace);
    // Byte 0 only seeds the splitter and the stream starts at byte 1, so an empty input has no
    // seed.
    if (size < 1) return 0;

    fuzz::FuzzPair pair;
    ReplyTable table;
    for (const char* command :
         {"LOGIN", "LOGOUT", "GET-TASKS", "GET-COMPILERS", "RATING", "RATING-PART"}) {
        table[command] = ReplyHandlerEntry{0x0101, Answer};
    }
    table["TASK"] = ReplyHandlerEntry{0x0102, Answer};
    ReplyDispatcher dispatcher(table, Answer, kProtocolName, kProtocolMajor, kProtocolMinor);
    ServerChannel channel(*pair.near, dispatcher);
    fuzz::Splitter split(data[0]);

    // One receive step with its checks. Draining the far end each time keeps replies from piling
    // up in the socket pair.
    auto receive = [&] {
        const bool dispatched = channel.Receive(MessageTag(1, 2));
        const ParserState state = channel.State();
        KELVARA_FUZZ_CHECK(state >= ParserState::Ready && state <= ParserState::Closed);
        KELVARA_FUZZ_CHECK(channel.BufferedBytes() <= Channel::kMaxUnreadBytes);
        pair.DrainFar();
        return dispatched;
    };
    for (std::size_t pos = 1; pos < size;) {
        const std::size_t piece = std::min(split.Next(), size - pos);
        const std::size_t n = pair.Write(data + pos, piece);
        // Advances by what the socket took, not by the piece length, so a short write skips no
        // input.
        pos += n;
        for (int i = 0; i < 3; ++i) receive();
        if (n == 0) break;
    }
    for (int i = 0; i < 4096 && receive(); ++i) {
    }
    // Closing the far end ends the stream, which the channel must notice within 8 receives. From
    // here on DrainFar returns at once, as `far` is null.
    pair.far.reset();
    for (int i = 0; i < 8 && channel.IsAlive(); ++i) receive();
    KELVARA_FUZZ_CHECK(!channel.IsAlive());
    return 0;
}
