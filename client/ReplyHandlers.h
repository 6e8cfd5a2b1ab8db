#pragma once

#include <string>

#include "client/ClientListener.h"
#include "protocol/ReplyDispatcher.h"

namespace kelvara {

constexpr std::uint16_t kRowNoBody = 0x0101;
constexpr std::uint16_t kRowSizedBody = 0x0102;

// Inserts the client's 26 reply rows.
void FillReplyTable(ReplyTable& table);

// Raises OnUnhandledReply with the reply as the dispatcher left it.
void DefaultReplyHandler(const Message& reply, Message& out);

// "TAB-separated id and name, one per line" bodies of "211" and "212"; the text ends at
// its first NUL. A trailing line without a TAB is dropped.
TaskList ParseTaskList(const std::string& body);
CompilerList ParseCompilerList(const std::string& body);

// "host:port/db", split once; missing parts stay empty.
void SplitAddress(const std::string& body, std::string& host, std::string& port, std::string& db);

// The first word, and the third word if there is one or else the second.
void ReadServerWords(const std::string& parameter, std::string& serverName, std::string& hostName);

}  // namespace kelvara
