#pragma once

// The header names of ARENIKA/1.0 messages, each written once (docs/protocol.md,
// "Headers"). Names compare byte by byte, case and all.

namespace kelvara::header {

inline constexpr const char* kContentLength = "Content-Length";
inline constexpr const char* kPassword = "Password";       // LOGIN: the code word
inline constexpr const char* kTaskId = "Task-Id";          // TASK, 101, 202, 210
inline constexpr const char* kTask = "Task";               // TASK
inline constexpr const char* kCompiler = "Compiler";       // TASK
inline constexpr const char* kResult = "Result";           // 202: the verdict's number
inline constexpr const char* kTestNumber = "Test-Number";  // 202: the failing test
inline constexpr const char* kMessage = "Message";         // 202, 404, 500
inline constexpr const char* kFrom = "From";               // RATING-PART, 208
// 101, 202: the server's number of the solution; 210: of the one that solved the task.
// Kelvara's own; clients that do not know it pass it by.
inline constexpr const char* kSubmissionId = "Submission-Id";

}  // namespace kelvara::header
