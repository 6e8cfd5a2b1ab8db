/*
 * Pins down the text a Message is written as, along with its estimated size, header order and
 * version order. Make builds a message and Text writes it, failing the test if the writer refuses.
 * The form decides the first line: a request ends with protocol and version, a reply begins with
 * them.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "protocol/Message.h"

namespace kelvara {
namespace {

Message Make(const char* command, const char* parameter, std::int32_t major = 1,
             std::int32_t minor = 0) {
    Message m;
    m.protocol = "ARENIKA";
    m.protocol_version.major = major;
    m.protocol_version.minor = minor;
    m.command = command;
    m.parameter = parameter;
    return m;
}

std::string Text(const Message& m, TextForm form) {
    std::string text;
    EXPECT_TRUE(WriteMessageText(m, form, text));
    return text;
}

TEST(Message, WorkedExamplesByteForByte) {
    Message login = Make("LOGIN", "team");
    login.headers["Password"] = "s3cret";
    EXPECT_EQ(Text(login, TextForm::Request), "LOGIN team ARENIKA/1.0\nPassword: s3cret\n\n");

    Message reply = Make("211", "Tasks follow");
    reply.headers["Content-Length"] = "3";
    reply.body = "abc";
    EXPECT_EQ(Text(reply, TextForm::Reply),
              "ARENIKA/1.0 211 Tasks follow\nContent-Length: 3\n\nabc");

    Message task = Make("TASK", "");
    // Set out of order on purpose: the text must list them sorted, with "Task" before the longer
    // "Task-Id".
    task.headers["Task-Id"] = "1";
    task.headers["Task"] = "1";
    task.headers["Compiler"] = "g";
    task.headers["Content-Length"] = "0";
    EXPECT_EQ(Text(task, TextForm::Request),
              "TASK ARENIKA/1.0\nCompiler: g\nContent-Length: 0\nTask: 1\nTask-Id: 1\n\n");
}

TEST(Message, FormsSizesAndEdgeValues) {
    struct Case {
        const char* name;
        Message message;
        TextForm form;
        std::string text;
        // The expected values fit 20 plus the lengths of protocol, command and body, plus name,
        // value and 3 for each header. LOGOUT gives 20 + 7 + 6 = 33, and an empty From header adds
        // 4 + 0 + 3 to the 36 of GET-TASKS.
        std::int32_t estimate;
    };
    Message emptyValue = Make("GET-TASKS", "");
    emptyValue.headers["From"] = "";
    Message withNul = Make("X", "");
    // The text stops at the NUL and shows "ab", but the estimate counts all 5 bytes of the value:
    // 28 + 4 + 5 + 3 + 4 = 44.
    withNul.headers["Name"] = std::string("ab\0cd", 5);
    withNul.body = std::string("b\0dy", 4);
    const Case cases[] = {
        {"logout", Make("LOGOUT", ""), TextForm::Request, "LOGOUT ARENIKA/1.0\n\n", 33},
        {"no parameter", Make("GET-TASKS", ""), TextForm::Request, "GET-TASKS ARENIKA/1.0\n\n", 36},
        {"reply without parameter", Make("200", ""), TextForm::Reply, "ARENIKA/1.0 200\n\n", 30},
        {"empty header value", emptyValue, TextForm::Request, "GET-TASKS ARENIKA/1.0\nFrom: \n\n",
         43},
        {"NUL cuts a header value, not the body", withNul, TextForm::Request,
         std::string("X ARENIKA/1.0\nName: ab\n\nb\0dy", 28), 44},
        {"long version", Make("V", "", 12, 345), TextForm::Reply, "ARENIKA/12.345 V\n\n", 28},
        {"negative minor", Make("V", "", 1, -2), TextForm::Reply, "ARENIKA/1.-2 V\n\n", 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.message, c.form), c.text);
        EXPECT_EQ(EstimateSize(c.message), c.estimate);
    }
    // With every field empty only the fixed part remains. It does not grow with the version
    // either: 12.345 and 1.-2 both give 28 above.
    EXPECT_EQ(EstimateSize(Message()), 20);
}

TEST(Message, VersionsTooLongForTheBufferAreRefusedWhole) {
    // With a parameter, 13 characters of version digits still fit; 14 do not.
    Message fits = Make("C", "p", 1234567, -12345);  // 7 + 6
    std::string text;
    EXPECT_TRUE(WriteMessageText(fits, TextForm::Request, text));
    EXPECT_EQ(text, "C p ARENIKA/1234567.-12345\n\n");
    Message tooLong = Make("C", "p", -1234567, -12345);  // 8 + 6
    // Filled beforehand to show that a refusal empties the string, so a caller cannot send old or
    // partial text.
    text = "stale";
    EXPECT_FALSE(WriteMessageText(tooLong, TextForm::Request, text));
    EXPECT_TRUE(text.empty());
}

TEST(Message, HeadersAreByteOrderedUniqueAndGetHeaderAddsNothing) {
    Message m;
    m.headers["b"] = "1";
    m.headers["Content-Length"] = "2";
    m.headers["Compiler"] = "3";
    // Sorts last only if bytes are compared as unsigned; as a signed char it would be negative and
    // come first.
    m.headers["\xC0"] = "high byte sorts last";
    m.headers["B"] = "4";
    m.headers["b"] = "replaced";
    // insert leaves an existing entry alone, so "B" stays "4", whereas the assignment to "b" above
    // replaced its value.
    m.headers.insert({"B", "kept first"});
    std::ostringstream os;
    os << m;
    EXPECT_EQ(os.str(),
              "B: 4\nCompiler: 3\nContent-Length: 2\nb: replaced\n\xC0: high byte sorts last\n\n");
    // Names are matched with their case, and a missing one gives an empty string.
    EXPECT_EQ(GetHeader(m, "content-length"), "");
    EXPECT_EQ(GetHeader(m, "Content-Length"), "2");
    // A lookup through operator[] would have added "content-length" as a sixth header.
    EXPECT_EQ(m.headers.size(), 5u);
}

TEST(Message, VersionOrder) {
    // The minor number is the first member: {0, 1} is version 1.0 and {9, 0} is 0.9. Comparing
    // members in that order would put 1.0 before 0.9, so the major number has to be compared
    // first.
    ProtocolVersion v10{0, 1}, v09{9, 0}, v11{1, 1}, v20{0, 2};
    EXPECT_TRUE(v09 < v10);
    EXPECT_TRUE(v10 < v11);
    EXPECT_TRUE(v11 < v20);
    EXPECT_FALSE(v10 < v10);
    EXPECT_TRUE(v10 == (ProtocolVersion{0, 1}));
}

}  // namespace
}  // namespace kelvara
