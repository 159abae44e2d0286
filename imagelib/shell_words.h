// File names as words of a shell command, for the commands that messages
// suggest.
#ifndef TOVREX_SHELL_WORDS_H
#define TOVREX_SHELL_WORDS_H

#include <cstddef>

namespace tovrex {

// Copies a file name into `to` (of `size` bytes) as one word of a shell
// command, in single quotes when it holds anything but letters, digits and
// the few marks that need none.
void shell_word(char* to, std::size_t size, const char* name);

}  // namespace tovrex

#endif
