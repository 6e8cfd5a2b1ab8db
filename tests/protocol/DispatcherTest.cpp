/*
 * Checks which handler a dispatcher picks from a message's protocol name, version, sizes and table
 * row. Each handler adds its own name to g_calls, so a test empties the list, dispatches once, and
 * reads both who ran and how often. A second dispatcher for version 0.9, with handlers of its own,
 * serves as the next one in the chain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ReplyDispatcher.h"

namespace kelvara {
namespace {

std::vector<std::string> g_calls;

void On200(const Message&, Message&) {
    g_calls.push_back("200");
}
void On211(const Message&, Message&) {
    g_calls.push_back("211");
}
void OnDefault(const Message&, Message&) {
    g_calls.push_back("default");
}
void OnNext200(const Message&, Message&) {
    g_calls.push_back("next 200");
}
void OnNextDefault(const Message&, Message&) {
    g_calls.push_back("next default");
}

Message Reply(const char* protocol, std::int32_t major, std::int32_t minor, std::string code) {
    Message m;
    m.protocol = protocol;
    m.protocol_version.major = major;
    m.protocol_version.minor = minor;
    m.command = std::move(code);
    return m;
}

struct DispatchCase {
    const char* name;
    Message message;
    // Flags of the "200" row: the high byte is the version rule, the low byte the body kind.
    // 0x0201 is rule 2 with kind 1.
    std::uint16_t flags200;
    bool withNext;
    const char* expected;
};

// Works on its own copy. The names H0, H1 and so on are all different, so the message gains
// exactly count headers.
Message WithHeaders(Message m, int count) {
    for (int i = 0; i < count; ++i) m.headers["H" + std::to_string(i)] = "v";
    return m;
}

Message WithContentLength(Message m) {
    m.headers["Content-Length"] = "3";
    return m;
}

TEST(ReplyDispatcher, RoutesByProtocolVersionLimitsAndTable) {
    // The dispatcher supports 1.0. A newer message goes to the default handler even when there is
    // a next dispatcher. An older one, 0.9, is taken by the row under rule 2; under rule 1 it
    // passes to the next dispatcher, or to the default handler if there is none. For both header
    // count and command length, 1023 is accepted and 1024 is not.
    const DispatchCase cases[] = {
        {"equal version", Reply("ARENIKA", 1, 0, "200"), 0x0101, false, "200"},
        {"protocol name case", Reply("arenika", 1, 0, "200"), 0x0101, false, "200"},
        {"newer minor", Reply("ARENIKA", 1, 1, "200"), 0x0101, true, "default"},
        {"newer major", Reply("ARENIKA", 2, 0, "200"), 0x0101, true, "default"},
        {"older, exact rule, no next", Reply("ARENIKA", 0, 9, "200"), 0x0101, false, "default"},
        {"older, rule 2", Reply("ARENIKA", 0, 9, "200"), 0x0201, false, "200"},
        {"older, next dispatcher", Reply("ARENIKA", 0, 9, "200"), 0x0101, true, "next 200"},
        {"other protocol", Reply("OTHER", 1, 0, "200"), 0x0101, false, "default"},
        {"empty protocol", Reply("", 1, 0, "200"), 0x0101, false, "default"},
        {"unknown code", Reply("ARENIKA", 1, 0, "299"), 0x0101, false, "default"},
        {"sized with length", WithContentLength(Reply("ARENIKA", 1, 0, "211")), 0x0101, false,
         "211"},
        {"sized without length", Reply("ARENIKA", 1, 0, "211"), 0x0101, false, "default"},
        {"1023 headers", WithHeaders(Reply("ARENIKA", 1, 0, "200"), 1023), 0x0101, false, "200"},
        {"1024 headers", WithHeaders(Reply("ARENIKA", 1, 0, "200"), 1024), 0x0101, false,
         "default"},
        {"1023-character command", Reply("ARENIKA", 1, 0, std::string(1023, 'c')), 0x0101, false,
         "200"},
        {"1024-character command", Reply("ARENIKA", 1, 0, std::string(1024, 'c')), 0x0101, false,
         "default"},
    };
    ReplyTable nextTable{{"200", {0x0101, OnNext200}}};
    // Supports exactly 0.9, so the older message that is passed on has an equal version here and
    // reaches the "next 200" row.
    ReplyDispatcher next(nextTable, OnNextDefault, "ARENIKA", 0, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyTable table{{"200", {c.flags200, On200}}, {"211", {0x0102, On211}}};
        // Rows for long commands, so that only the length check can refuse them.
        table[std::string(1023, 'c')] = {0x0101, On200};
        table[std::string(1024, 'c')] = {0x0101, On200};
        ReplyDispatcher dispatcher(table, OnDefault, "ARENIKA", 1, 0, c.withNext ? &next : nullptr);
        g_calls.clear();
        // A copy, because Dispatch may add a header to the message it is given and the cases are
        // const.
        Message message = c.message;
        Message out;
        dispatcher.Dispatch(message, out);
        ASSERT_EQ(g_calls.size(), 1u) << "exactly one handler per dispatch";
        EXPECT_EQ(g_calls[0], c.expected);
    }
}

TEST(ReplyDispatcher, MissingContentLengthIsMarkedAndBodyKindReadsTheTable) {
    ReplyTable table{{"200", {0x0101, On200}}, {"211", {0x0102, On211}}};
    ReplyDispatcher dispatcher(table, OnDefault, "ARENIKA", 1, 0);
    Message message = Reply("ARENIKA", 1, 0, "211");
    Message out;
    g_calls.clear();
    dispatcher.Dispatch(message, out);
    EXPECT_EQ(g_calls, std::vector<std::string>{"default"});
    // The mark is left in the caller's message, not just in what the handler sees.
    EXPECT_EQ(GetHeader(message, "Content-Length"), "-1");
    EXPECT_EQ(dispatcher.BodyKind("211"), 2);
    EXPECT_EQ(dispatcher.BodyKind("200"), 1);
    // A code without a row has kind 0, which neither kind of row in this table uses.
    EXPECT_EQ(dispatcher.BodyKind("299"), 0);
    // 0x0201 shifted down by eight bits leaves 2.
    EXPECT_EQ(ReplyDispatcher::VersionRule(0x0201), 2);
    // The constructor takes the major number first.
    EXPECT_EQ(dispatcher.Supported().protocol_version.major, 1);
    EXPECT_EQ(dispatcher.Supported().protocol_version.minor, 0);
}

}  // namespace
}  // namespace kelvara
