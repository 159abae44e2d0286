// Errors: every message is built here, from the program's name, where the
// problem is and what it is, and goes to standard error (or to a harness's
// handler) before the run ends with status 1.
#include "errors.h"

#include "stream.h"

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

// Room for the program's name: base names of programs are short, and a
// longer one is cut rather than crowding out the message.
constexpr std::size_t program_name_size = 64;
char program_name_text[program_name_size];

pm_error_handler* error_handler = nullptr;

bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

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

// Builds "<program>: <place><what>" and ends the run with it.
[[noreturn]] void vfail(const char* place, const char* format, std::va_list args) {
    char message[message_size];
    int used = program_name_text[0] != '\0'
                   ? std::snprintf(message, sizeof message, "%s: %s", program_name_text, place)
                   : std::snprintf(message, sizeof message, "%s", place);
    if (used < 0 || static_cast<std::size_t>(used) >= sizeof message)
        used = 0;
    std::vsnprintf(message + used, sizeof message - static_cast<std::size_t>(used), format, args);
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

void set_program_name(const char* argv0) {
    const char* base = argv0;
    for (const char* p = argv0; *p != '\0'; ++p)
        if (is_path_separator(*p))
            base = p + 1;
    make_printable(program_name_text, sizeof program_name_text, base);
    // Windows programs are files named NAME.exe; the program is NAME.
    const std::size_t length = std::strlen(program_name_text);
    constexpr std::size_t suffix_length = 4;
    if (length > suffix_length) {
        char* suffix = program_name_text + length - suffix_length;
        if (suffix[0] == '.' && (suffix[1] | 0x20) == 'e' && (suffix[2] | 0x20) == 'x' && (suffix[3] | 0x20) == 'e')
            *suffix = '\0';
    }
}

const char* program_name() {
    return program_name_text;
}

void make_printable(char* to, std::size_t size, const char* from) {
    std::size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        to[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    to[i] = '\0';
}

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
