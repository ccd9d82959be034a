#pragma once
// The crash report: on an unrecoverable error of any thread (std::terminate, a fatal signal or
// crash::fatal), "orv-studio-panique.txt" in the user's private temporary folder receives the
// crash message, a newline and the call stack; then the handler that was there before runs.
#include <filesystem>
#include <source_location>
#include <string_view>

namespace pixoria::crash {

inline constexpr const char* kReportName = "orv-studio-panique.txt";

// Installs the handlers for std::terminate and for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP and SIGSYS, keeping the previous ones to chain to. Call once, first thing in main.
void install();

// Gives the calling thread its own signal stack, so that a stack overflow is still reported.
void prepare_thread();

// Where the report goes.
std::filesystem::path report_path();

// Writes the report: `info`, a newline, the current call stack. A failed write is ignored. Only
// the first crash of the process writes; later calls do nothing.
void write_panic_report(std::string_view info);

// An unrecoverable internal error: reports "panicked at <file>:<line>:<column>:" and the
// message on standard error and in the crash report, then aborts.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

#if PIXORIA_TEST_SEAMS
// Crashes on a fresh thread as the environment variable PIXORIA_TEST_CRASH asks: "fatal",
// "throw", "segv" or "abort". Does nothing when it is unset.
void test_seam();
#endif

}  // namespace pixoria::crash
