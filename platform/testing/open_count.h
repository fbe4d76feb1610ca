// How many files the process has opened (open, openat, fopen, from any library), for a benchmark that
// shows what a query costs beyond the engine's own file calls. Only a program that links the OS folder's
// bench/open_count.cpp has it (bench/CMakeLists.txt); it takes those calls of the C library from there.
//
// Threads: any.
#pragma once

namespace VTL {
namespace platform {
namespace testing {

long ProcessOpens();

}  // namespace testing
}  // namespace platform
}  // namespace VTL
