// The reply road: bytes from the server, split anywhere, through the reader, the reply
// parser, the dispatcher and the client's 26 handlers into a listener.

#include <algorithm>

#include "client/ClientListener.h"
#include "client/ReplyHandlers.h"
#include "fuzz/FuzzSupport.h"
#include "net/SocketReader.h"
#include "protocol/ReplyParser.h"
#include "protocol/Trace.h"

using namespace kelvara;

namespace {

void CheckMessage(const Message& m, bool complete) {
    KELVARA_FUZZ_CHECK(m.body.size() <= static_cast<std::size_t>(MessageParser::kMaxBodyLength));
    // One more than the limit: the name that ends the message as malformed.
    KELVARA_FUZZ_CHECK(m.headers.size() <= MessageParser::kMaxHeaders + 1);
    for (const auto& [name, value] : m.headers) {
        if (value == "-1" && name == "Content-Length") continue;  // the dispatcher's mark
        KELVARA_FUZZ_CHECK(name.size() + value.size() < MessageParser::kMaxHeaderLine);
    }
    if (complete) {
        KELVARA_FUZZ_CHECK(m.command.size() <= MessageParser::kMaxFirstLine);
        KELVARA_FUZZ_CHECK(!m.protocol.empty());
    }
}

class CheckingListener : public ClientListener {
  public:
    void OnUnhandledReply(const Message& reply) override { CheckMessage(reply, false); }
    void OnTaskList(const TaskList& tasks) override {
        for (const auto& t : tasks)
            KELVARA_FUZZ_CHECK(t.taskNumber.find('\t') == std::string::npos);
    }
    void OnCompilerList(const CompilerList& compilers) override {
        for (const auto& c : compilers) {
            KELVARA_FUZZ_CHECK(c.compilerName.find('\n') == std::string::npos);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::NullStream trace;
    static CheckingListener listener;
    SetTraceOutput(&trace);
    ActiveListener.store(&listener);
    if (size < 1) return 0;

    fuzz::FuzzPair pair;
    ReplyTable table;
    FillReplyTable(table);
    ReplyDispatcher dispatcher(table, DefaultReplyHandler, kProtocolName, kProtocolMajor,
                               kProtocolMinor);
    // A small receive capacity: fills take many chunks, and each run allocates little.
    // A small bound on unread bytes, so that long inputs run into it.
    constexpr std::int64_t kMaxUnread = 32 * 1024;
    SocketReader reader(pair.near.get(), 4096, kMaxUnread);
    ReplyParser parser(reader, dispatcher);
    Message incoming, outgoing;
    fuzz::Splitter split(data[0]);

    std::size_t written = 0;
    auto receive = [&] {
        if (parser.State() == ParserState::Closed) return false;
        const bool complete = parser.Parse(incoming);
        const ParserState state = parser.State();
        KELVARA_FUZZ_CHECK(state >= ParserState::Ready && state <= ParserState::Closed);
        KELVARA_FUZZ_CHECK(reader.Available() >= 0 &&
                           static_cast<std::size_t>(reader.Available()) <= written &&
                           reader.Available() <= kMaxUnread);
        if (complete || state == ParserState::Malformed) {
            CheckMessage(incoming, complete);
            dispatcher.Dispatch(incoming, outgoing);
            return true;
        }
        return false;
    };

    for (std::size_t pos = 1; pos < size;) {
        const std::size_t piece = std::min(split.Next(), size - pos);
        const std::size_t n = pair.Write(data + pos, piece);
        written += n;
        pos += n;
        for (int i = 0; i < 3; ++i) receive();
        if (n == 0) break;
    }
    for (int i = 0; i < 4096 && receive(); ++i) {
    }
    pair.far.reset();
    for (int i = 0; i < 4096 && parser.State() != ParserState::Closed; ++i) receive();
    return 0;
}
