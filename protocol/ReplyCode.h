#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

// The three-digit codes of ARENIKA/1.0 replies, each named once (docs/protocol.md,
// "Replies"). The value is the code as a number; the wire carries its three digits.
enum class ReplyCode : std::uint16_t {
    WaitForStart = 100,
    SolutionQueued = 101,
    LoggedIn = 200,
    Goodbye = 201,
    Verdict = 202,
    Reserved206 = 206,  // carries a body that clients skip
    Reserved207 = 207,  // likewise
    RatingPart = 208,
    ContestStarted = 209,
    AlreadySolved = 210,
    TaskList = 211,
    CompilerList = 212,
    Rating = 213,
    ContestFinished = 214,
    ServerAddress = 220,
    AccessDenied = 400,
    ChannelMismatch = 401,
    Disqualified = 402,
    ContentLengthMissing = 403,
    UnknownError = 404,
    WrongCodeWord = 405,
    Reply407 = 407,
    Reply408 = 408,
    ContestNotStarted = 409,
    ServerError = 500,
    VersionNotSupported = 502,
};

// "101" for ReplyCode::SolutionQueued: the code as a reply's first line carries it.
std::string CodeText(ReplyCode code);

}  // namespace kelvara
