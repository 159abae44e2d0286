// The command line: the program's name for messages, and the library's
// options, taken out of the argument vector.
#include "command_words.h"
#include "errors.h"
#include "printable.h"
#include "program_name.h"
#include "system_io.h"
#include "tovrex.h"
#include "write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Room for an option shown in a message: enough to recognise it.
constexpr std::size_t max_shown_option = 64;

// Writes one of the program's texts to standard output and ends the run with
// status 0, or with an error when standard output cannot take it. The text
// goes to the descriptor as images do, so that one that is not ready (a
// full pipe left non-blocking) is waited for.
[[noreturn]] void print_and_exit(const char* text) {
    errno = 0;
    if (std::fflush(stdout) != 0 ||
        !tovrex::write_all(fileno(stdout), reinterpret_cast<const unsigned char*>(text), std::strlen(text)))
        tovrex::output_error(tovrex::output_name(stdout), "write error");
    pm_close(stdout);
    std::exit(0);
}

}  // namespace

void ppm_init(int* argcp, char* argv[]) {
    const int argc = *argcp;
    if (argc > 0 && argv[0] != nullptr)
        tovrex::set_program_name(argv[0]);
    // A suggested command is pasted into a shell: it names the program as
    // argv[0] does only where that name is safe there, and is the name
    // itself, not one cut to fit a message.
    const char* name = tovrex::program_name();
    const bool name_is_command = tovrex::program_name_shown_whole() && tovrex::is_command_word(name);
    tovrex::set_command_name(name_is_command                             ? name
                             : tovrex::is_command_word(pm_command_name) ? pm_command_name
                                                                         : "");
    int kept = argc > 0 ? 1 : 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        // "-" alone is a file name (standard input), never an option.
        if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_ended = true;
            } else if (std::strcmp(arg, "--plain") == 0) {
                tovrex::plain_output_requested = true;
            } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
                print_and_exit(pm_help_text);
            } else if (std::strcmp(arg, "--version") == 0) {
                print_and_exit(pm_version_text);
            } else {
                char shown[max_shown_option];
                tovrex::make_printable(shown, sizeof shown, arg);
                pm_error("unknown option '%s' (try '%s')", shown, tovrex::help_command());
            }
            continue;
        }
        argv[kept++] = arg;
    }
    if (argc > 0) {
        argv[kept] = nullptr;
        *argcp = kept;
    }
}
