#pragma once

// The command words of ARENIKA/1.0 requests, each written once (docs/protocol.md,
// "Requests").

namespace kelvara::request {

inline constexpr const char* kLogin = "LOGIN";
inline constexpr const char* kLogout = "LOGOUT";
inline constexpr const char* kGetTasks = "GET-TASKS";
inline constexpr const char* kGetCompilers = "GET-COMPILERS";
inline constexpr const char* kTask = "TASK";
inline constexpr const char* kRating = "RATING";
inline constexpr const char* kRatingPart = "RATING-PART";

}  // namespace kelvara::request
