// Errors: every message is built here, from the program's name, where the
// problem is and what it is, and goes to standard error (or to a harness's
// handler) before the run ends with status 1.
#include "errors.h"

#include "printable.h"
#include "program_name.h"
#include "stream.h"
#include "tovrex_harness.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#endif

namespace tovrex {
namespace {

// One message line at most this long; longer ones (a huge file name) are cut.
constexpr std::size_t message_size = 1024;

pm_error_handler* error_handler = nullptr;

bool reader_went_away(int error_number) {
#ifdef _WIN32
    // The C library reports a pipe without a reader as EINVAL or EPIPE; the
    // system's own error tells which it was.
    const DWORD system_error = GetLastError();
    return error_number == EPIPE ||
           (error_number == EINVAL && (system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE));
#else
    return error_number == EPIPE;
#endif
}

[[noreturn]] void report(const char* message) {
    if (error_handler != nullptr)
        error_handler(message);
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}

// A message cut at its size may end inside a character, whose first bytes
// would reach the terminal alone: they are dropped.
void end_at_a_character(char* message, std::size_t length) {
    std::size_t start = length;
    while (start > 0 && length - start < 3 && (static_cast<unsigned char>(message[start - 1]) & 0xc0) == 0x80)
        --start;
    if (start == 0)
        return;
    const auto* lead = reinterpret_cast<const unsigned char*>(message + start - 1);
    if (*lead >= 0xc0 && utf8_length(lead) == 0)
        message[start - 1] = '\0';
}

// Builds "<program>: <place><what>" and ends the run with it.
[[noreturn]] void vfail(const char* place, const char* format, std::va_list args) {
    char message[message_size];
    const char* program = program_name();
    int used = program[0] != '\0'
                   ? std::snprintf(message, sizeof message, "%s: %s", program, place)
                   : std::snprintf(message, sizeof message, "%s", place);
    if (used < 0 || static_cast<std::size_t>(used) >= sizeof message)
        used = 0;
    const std::size_t room = sizeof message - static_cast<std::size_t>(used);
    const int wanted = std::vsnprintf(message + used, room, format, args);
    if (wanted >= 0 && static_cast<std::size_t>(wanted) >= room)
        end_at_a_character(message, sizeof message - 1);
    report(message);
}

[[noreturn]] void vinput_error(const input_stream* s, const char* format, std::va_list args) {
    char place[message_size];
    int used = std::snprintf(place, sizeof place, "%s: ", s->display_name);
    if (s->image_number > 1)
        used += std::snprintf(place + used, sizeof place - static_cast<std::size_t>(used), "image %d: ",
                              s->image_number);
    if (s->row_number > 0)
        std::snprintf(place + used, sizeof place - static_cast<std::size_t>(used), "row %d: ", s->row_number);
    vfail(place, format, args);
}

}  // namespace

const input_stream* current_input = nullptr;

void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vfail("", format, args);
}

void input_error(const input_stream* s, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vinput_error(s, format, args);
}

void image_error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (current_input != nullptr)
        vinput_error(current_input, format, args);
    vfail("", format, args);
}

void output_error(const char* stream_name, const char* what) {
    const int error_number = errno;
    const char* reason = error_number != 0 ? std::strerror(error_number) : "unknown error";
    // Where SIGPIPE does not end the run (Windows, or a parent that ignores
    // it), a pipe whose reader went away is a write error: say so plainly.
    if (reader_went_away(error_number))
        reason = "the reader has gone away (broken pipe)";
    fail("%s: %s: %s", stream_name, what, reason);
}

}  // namespace tovrex

using namespace tovrex;

void pm_set_error_handler(pm_error_handler* handler) {
    error_handler = handler;
}

void pm_error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vfail("", format, args);
}
