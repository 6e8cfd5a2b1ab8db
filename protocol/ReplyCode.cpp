#include "protocol/ReplyCode.h"

namespace kelvara {

std::string CodeText(ReplyCode code) {
    return std::to_string(static_cast<unsigned>(code));
}

std::optional<ReplyCode> ReadReplyCode(std::string_view command) {
    if (command.size() != 3) return std::nullopt;
    unsigned value = 0;
    for (char c : command) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    const auto code = static_cast<ReplyCode>(value);
    // Only the codes listed: the cast alone would take any number.
    switch (code) {
        case ReplyCode::WaitForStart:
        case ReplyCode::SolutionQueued:
        case ReplyCode::LoggedIn:
        case ReplyCode::Goodbye:
        case ReplyCode::Verdict:
        case ReplyCode::Reserved206:
        case ReplyCode::Reserved207:
        case ReplyCode::RatingPart:
        case ReplyCode::ContestStarted:
        case ReplyCode::AlreadySolved:
        case ReplyCode::TaskList:
        case ReplyCode::CompilerList:
        case ReplyCode::Rating:
        case ReplyCode::ContestFinished:
        case ReplyCode::ServerAddress:
        case ReplyCode::AccessDenied:
        case ReplyCode::ChannelMismatch:
        case ReplyCode::Disqualified:
        case ReplyCode::ContentLengthMissing:
        case ReplyCode::UnknownError:
        case ReplyCode::WrongCodeWord:
        case ReplyCode::Reply407:
        case ReplyCode::Reply408:
        case ReplyCode::ContestNotStarted:
        case ReplyCode::ServerError:
        case ReplyCode::VersionNotSupported:
            return code;
    }
    return std::nullopt;
}

}  // namespace kelvara
