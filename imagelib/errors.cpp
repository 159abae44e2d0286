// Errors: every message is built here, from the program's name, where the
// problem is and what it is, and goes to standard error (or to a harness's
// handler) before the run ends with status 1.
#include "errors.h"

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

// Room for the program's name: base names of programs are short, and a
// longer one is cut rather than crowding out the message.
constexpr std::size_t program_name_size = 64;
char program_name_text[program_name_size];
// Whether program_name_text is argv[0]'s base name as it is: not cut to fit,
// no byte of it shown as '?'.
bool program_name_whole = false;
char command_name_text[program_name_size];
constexpr char help_option[] = "--help";
char help_command_text[program_name_size + sizeof help_option] = "--help";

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

// Marks where the start of a text too long to show was left out.
constexpr char cut_mark[] = "...";
constexpr std::size_t cut_mark_length = sizeof cut_mark - 1;

// The length of the UTF-8 character at p, or 0 when the bytes there are
// none (a stray or overlong byte, a surrogate, a code point past U+10FFFF,
// or a sequence cut short).
std::size_t utf8_length(const unsigned char* p) {
    std::size_t length = 0;
    unsigned second_low = 0x80, second_high = 0xbf;
    if (p[0] < 0x80)
        return 1;
    if (p[0] >= 0xc2 && p[0] <= 0xdf) {
        length = 2;
    } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
        length = 3;
        second_low = p[0] == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        second_high = p[0] == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
        length = 4;
        second_low = p[0] == 0xf0 ? 0x90 : 0x80;
        second_high = p[0] == 0xf4 ? 0x8f : 0xbf;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Each byte is looked at only when the one before it was a continuation
    // byte, so the text's terminating zero stops the reading.
    if (p[1] < second_low || p[1] > second_high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

// One character of a text as a message shows it: `taken` bytes of the text,
// shown as they are, or as one '?' when they are no character or a control
// character (C0, DEL or C1), which could break or forge the message's line.
struct shown_char {
    std::size_t taken;
    bool replaced;
};

constexpr unsigned first_c0_printable = 0x20;
constexpr unsigned delete_char = 0x7f;
constexpr unsigned c1_lead_byte = 0xc2;  // U+0080 to U+009F are 0xc2 0x80 to 0xc2 0x9f
constexpr unsigned first_after_c1 = 0xa0;

shown_char char_at(const unsigned char* p) {
    const std::size_t length = utf8_length(p);
    if (length == 0)
        return {1, true};
    if (length == 1)
        return {1, p[0] < first_c0_printable || p[0] == delete_char};
    if (length == 2 && p[0] == c1_lead_byte && p[1] < first_after_c1)
        return {2, true};
    return {length, false};
}

std::size_t shown_size(const shown_char& c) {
    return c.replaced ? 1 : c.taken;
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
    int used = program_name_text[0] != '\0'
                   ? std::snprintf(message, sizeof message, "%s: %s", program_name_text, place)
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

void set_program_name(const char* argv0) {
    const char* base = argv0;
    for (const char* p = argv0; *p != '\0'; ++p)
        if (is_path_separator(*p))
            base = p + 1;
    make_printable(program_name_text, sizeof program_name_text, base);
    program_name_whole = std::strcmp(program_name_text, base) == 0;
#ifdef _WIN32
    // Windows programs are files named NAME.exe; the program is NAME.
    // Elsewhere a name ending in ".exe" is the program's whole name.
    const std::size_t length = std::strlen(program_name_text);
    constexpr std::size_t suffix_length = 4;
    if (length > suffix_length) {
        char* suffix = program_name_text + length - suffix_length;
        if (suffix[0] == '.' && (suffix[1] | 0x20) == 'e' && (suffix[2] | 0x20) == 'x' && (suffix[3] | 0x20) == 'e')
            *suffix = '\0';
    }
#endif
}

bool program_name_shown_whole() {
    return program_name_whole;
}

void set_command_name(const char* name) {
    std::snprintf(command_name_text, sizeof command_name_text, "%s", name);
    std::snprintf(help_command_text, sizeof help_command_text, "%s%s%s", command_name_text,
                  command_name_text[0] != '\0' ? " " : "", help_option);
}

const char* program_name() {
    return program_name_text;
}

const char* program_in_commands() {
    return command_name_text[0] != '\0' ? command_name_text : "this program";
}

const char* help_command() {
    return help_command_text;
}

void make_printable(char* to, std::size_t size, const char* from) {
    const auto* text = reinterpret_cast<const unsigned char*>(from);
    std::size_t shown_length = 0;
    for (std::size_t at = 0; text[at] != '\0';) {
        const shown_char c = char_at(text + at);
        shown_length += shown_size(c);
        at += c.taken;
    }
    // Text too long for the buffer keeps its end, where a file's own name
    // is, after a mark, from the start of a character.
    std::size_t length = 0;
    std::size_t skip = 0;
    if (shown_length > size - 1) {
        std::memcpy(to, cut_mark, cut_mark_length);
        length = cut_mark_length;
        skip = shown_length - (size - 1 - cut_mark_length);
    }
    for (std::size_t at = 0; text[at] != '\0';) {
        const shown_char c = char_at(text + at);
        const std::size_t n = shown_size(c);
        if (skip > 0) {
            skip = skip > n ? skip - n : 0;
        } else if (c.replaced) {
            to[length++] = '?';
        } else {
            std::memcpy(to + length, text + at, n);
            length += n;
        }
        at += c.taken;
    }
    to[length] = '\0';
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
