// File names as words of a shell command: quoted where the shell would
// take a byte of the name for something else.
#include "shell_words.h"

#include <cstring>

namespace tovrex {
namespace {

// Marks that a shell takes as part of a word, unquoted.
bool is_plain_in_shell(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("._/+-,:@%=", c);
}

}  // namespace

void shell_word(char* to, std::size_t size, const char* name) {
    bool plain = name[0] != '\0' && name[0] != '-';
    for (const char* p = name; *p != '\0'; ++p)
        plain = plain && is_plain_in_shell(*p);
    std::size_t length = 0;
    const auto put = [&](const char* text) {
        for (; *text != '\0' && length + 1 < size; ++text)
            to[length++] = *text;
    };
    if (plain) {
        put(name);
    } else {
        // A leading dash would be taken for an option; a quote inside the
        // quotes is closed, escaped and reopened.
        put(name[0] == '-' ? "'./" : "'");
        for (const char* p = name; *p != '\0'; ++p) {
            const char one[2] = {*p, '\0'};
            put(*p == '\'' ? "'\\''" : one);
        }
        put("'");
    }
    to[length] = '\0';
}

}  // namespace tovrex
