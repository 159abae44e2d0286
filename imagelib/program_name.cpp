// The program's name: the base name of argv[0] as messages show it, the name
// that suggested commands call the program by, and its help command. One
// copy for the whole process, set by ppm_init.
#include "program_name.h"

#include "printable.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace tovrex {
namespace {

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

bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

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

}  // namespace tovrex
