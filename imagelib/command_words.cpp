// Names as words of suggested commands. The safe bytes are those that sh,
// bash, dash, zsh, fish, tcsh, PowerShell and cmd.exe all take as plain
// characters in the middle of a word: letters, digits and "._/+-@:".
// Quoting cannot serve all of them (fish and PowerShell read "\'" inside
// single quotes, cmd.exe has no single quotes at all), and some plain-looking
// bytes are not plain everywhere: ',' splits an argument in PowerShell, '%'
// expands in cmd.exe and is a pattern to ffmpeg, '!' recalls history in
// tcsh, '~' at a word's start expands in the shells, and so does '=' in
// zsh, which with its option magic_equal_subst also expands what follows
// any '=' in a word and each ':' after it ("./a==ls" becomes
// "./a=/usr/bin/ls").
#include "command_words.h"

#include <cstring>
#include <initializer_list>

namespace tovrex {
namespace {

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_safe_byte(char c) {
    return is_letter_or_digit(c) || (c != '\0' && std::strchr("._/+-@:", c) != nullptr);
}

bool all_safe(const char* name) {
    if (name[0] == '\0')
        return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!is_safe_byte(*p))
            return false;
    return true;
}

// Whether a name needs no "./" before it: it starts at the root ("/...",
// and a drive's root, "C:/...", on Windows), or at "./" or "../" already.
// Any other name is taken from the working folder.
bool starts_with_a_folder(const char* name) {
#ifdef _WIN32
    if (is_letter_or_digit(name[0]) && name[1] == ':' && name[2] == '/')
        return true;
#endif
    return name[0] == '/' || std::strncmp(name, "./", 2) == 0 || std::strncmp(name, "../", 3) == 0;
}

}  // namespace

void file_word(char* to, std::size_t size, const char* name, const char* placeholder) {
    const char* prefix = starts_with_a_folder(name) ? "" : "./";
    if (!all_safe(name) || std::strlen(prefix) + std::strlen(name) >= size) {
        prefix = "";
        name = placeholder;
    }
    std::size_t length = 0;
    for (const char* part : {prefix, name})
        for (const char* p = part; *p != '\0' && length + 1 < size; ++p)
            to[length++] = *p;
    to[length] = '\0';
}

bool is_command_word(const char* name) {
    return all_safe(name) && std::strchr(name, '/') == nullptr && is_letter_or_digit(name[0]) &&
           is_letter_or_digit(name[std::strlen(name) - 1]);
}

}  // namespace tovrex
