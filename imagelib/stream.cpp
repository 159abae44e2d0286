// Streams and errors: the command line, opening and closing streams, the
// input buffer, and the one place where every error message is built.
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef TOGRAY_VERSION
#define TOGRAY_VERSION "0.0.0"
#endif

namespace tovrex {
namespace {

bool writer_went_away(int error_number) {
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

}  // namespace

bool plain_output_requested = false;
input_stream* current_input = nullptr;

namespace {

pm_error_handler* error_handler = nullptr;

// One message line at most this long; longer ones (a huge file name) are cut.
constexpr std::size_t message_size = 1024;

// Input streams read at the same time. The program reads one; a few more
// slots let harnesses open several streams.
constexpr int max_inputs = 8;
input_stream* inputs[max_inputs];

const char usage_text[] =
    "Usage: togray [OPTION]... [FILE]\n"
    "Convert colour images (PPM; PGM and PBM too) to grayscale PGM images.\n"
    "Reads FILE, or standard input when FILE is absent or '-', and writes one\n"
    "PGM image to standard output for each image of the input.\n"
    "\n"
    "  --plain     write plain (text) PGM instead of raw PGM\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "  --          end of options: a following argument is the file name\n";

// Copies text into a buffer of `size` bytes with control characters replaced
// by '?', so that a name or an argument cannot break the one-line message.
void copy_printable(char* to, std::size_t size, const char* from) {
    std::size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        to[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    to[i] = '\0';
}

// Writes text to standard output and ends the run with status 0, or with an
// error when standard output cannot take it.
[[noreturn]] void print_and_exit(const char* text) {
    if (std::fputs(text, stdout) == EOF)
        output_error(output_name(stdout), "write error");
    pm_close(stdout);
    std::exit(0);
}

}  // namespace

void fail(const char* message) {
    if (error_handler != nullptr)
        error_handler(message);
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}

namespace {

[[noreturn]] void vfail(const char* prefix, const char* format, std::va_list args) {
    char message[message_size];
    int used = std::snprintf(message, sizeof message, "%s: %s", program_name, prefix);
    if (used < 0 || static_cast<std::size_t>(used) >= sizeof message)
        used = 0;
    std::vsnprintf(message + used, sizeof message - static_cast<std::size_t>(used), format, args);
    fail(message);
}

}  // namespace

namespace {

[[noreturn]] void vinput_error(const input_stream* s, const char* format, std::va_list args) {
    char prefix[message_size];
    int used = std::snprintf(prefix, sizeof prefix, "%s: ", s->display_name);
    if (s->image_number > 1)
        used += std::snprintf(prefix + used, sizeof prefix - static_cast<std::size_t>(used), "image %d: ",
                              s->image_number);
    if (s->row_number > 0)
        std::snprintf(prefix + used, sizeof prefix - static_cast<std::size_t>(used), "row %d: ", s->row_number);
    vfail(prefix, format, args);
}

}  // namespace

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

bool descriptor_is_open(int fd) {
    if (fd < 0)
        return false;
#ifdef _WIN32
    // -2: no stream is associated with the descriptor.
    const intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && handle != -2;
#else
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
#endif
}

const char* output_name(FILE* file) {
    return file == stdout ? "standard output" : "output";
}

void output_error(const char* stream_name, const char* what) {
    const int error_number = errno;
    const char* reason = error_number != 0 ? std::strerror(error_number) : "unknown error";
    // Where SIGPIPE does not end the run (Windows, or a parent that ignores
    // it), a pipe whose reader went away is a write error: say so plainly.
    if (writer_went_away(error_number))
        reason = "the reader has gone away (broken pipe)";
    char message[message_size];
    std::snprintf(message, sizeof message, "%s: %s: %s: %s", program_name, stream_name, what, reason);
    fail(message);
}

input_stream* input_for(FILE* file) {
    for (input_stream* s : inputs)
        if (s != nullptr && s->file == file)
            return s;
    int slot = 0;
    while (slot < max_inputs && inputs[slot] != nullptr)
        ++slot;
    if (slot == max_inputs)
        pm_error("too many input streams open at once (at most %d)", max_inputs);
    auto* s = static_cast<input_stream*>(std::calloc(1, sizeof(input_stream)));
    // Room for the zero padding after the data: its first byte is the sentinel
    // that lets scanning loops stop without a bounds check.
    auto* buffer = static_cast<unsigned char*>(std::malloc(input_buffer_size + buffer_padding));
    if (s == nullptr || buffer == nullptr)
        pm_error("out of memory for an input buffer");
    s->file = file;
    // Memory streams have no descriptor and are read through stdio instead.
    s->fd = fileno(file);
    s->buffer = buffer;
    std::memset(s->buffer, 0, buffer_padding);
    copy_printable(s->display_name, sizeof s->display_name, file == stdin ? "standard input" : "input");
    inputs[slot] = s;
    return s;
}

bool release_input(FILE* file) {
    for (input_stream*& s : inputs) {
        if (s != nullptr && s->file == file) {
            if (current_input == s)
                current_input = nullptr;
            std::free(s->buffer);
            std::free(s);
            s = nullptr;
            return true;
        }
    }
    return false;
}

bool bytes_left_in_file(const input_stream* s, std::uint64_t& left) {
    if (s->fd < 0)
        return false;
#ifdef _WIN32
    struct _stati64 status;
    if (_fstati64(s->fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    const std::int64_t offset = _lseeki64(s->fd, 0, SEEK_CUR);
#else
    struct stat status;
    if (fstat(s->fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const std::int64_t offset = lseek(s->fd, 0, SEEK_CUR);
#endif
    // A size below what was read already cannot be trusted: some files of
    // the kernel's say 0 and hold more.
    if (offset < 0 || status.st_size < offset)
        return false;
    left = static_cast<std::uint64_t>(status.st_size - offset) + (s->end - s->pos);
    return true;
}

bool refill(input_stream* s) {
    if (s->at_eof)
        return false;
    // Keep the unread bytes: a token or a pixel may straddle two reads.
    const std::size_t unread = s->end - s->pos;
    if (s->pos > 0) {
        std::memmove(s->buffer, s->buffer + s->pos, unread);
        s->pos = 0;
        s->end = unread;
    }
    const std::size_t room = input_buffer_size - unread;
    std::size_t got = 0;
    if (s->fd >= 0) {
        ssize_t n;
        do
            n = read(s->fd, s->buffer + unread, room);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            input_error(s, "read error: %s", std::strerror(errno));
        got = static_cast<std::size_t>(n);
    } else {
        got = std::fread(s->buffer + unread, 1, room, s->file);
        if (got == 0 && std::ferror(s->file))
            input_error(s, "read error: %s", std::strerror(errno));
    }
    s->end = unread + got;
    // The sentinel, and zeros after it for scanners that read ahead.
    std::memset(s->buffer + s->end, 0, buffer_padding);
    if (got == 0)
        s->at_eof = true;
    return got > 0;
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

void ppm_init(int* argcp, char* argv[]) {
    // The writer keeps its own large buffer and hands it over whole, so
    // stdio's buffer would only add a copy.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    const int argc = *argcp;
    int kept = argc > 0 ? 1 : 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        // "-" alone is a file name (standard input), never an option.
        if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_ended = true;
            } else if (std::strcmp(arg, "--plain") == 0) {
                plain_output_requested = true;
            } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
                print_and_exit(usage_text);
            } else if (std::strcmp(arg, "--version") == 0) {
                print_and_exit("togray " TOGRAY_VERSION "\n");
            } else {
                char shown[64];
                copy_printable(shown, sizeof shown, arg);
                pm_error("unknown option '%s' (try 'togray --help')", shown);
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

FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0) {
        // A process started without standard input would otherwise fail at
        // its first read with a reason that names no stream.
        if (!descriptor_is_open(fileno(stdin)))
            pm_error("standard input: not open");
        input_for(stdin);
        return stdin;
    }
    char shown[256];
    copy_printable(shown, sizeof shown, name);
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        const int error_number = errno;
        // Windows refuses to open a directory as "Permission denied".
        struct stat status;
        if (stat(name, &status) == 0 && S_ISDIR(status.st_mode))
            pm_error("%s: is a directory", shown);
        pm_error("%s: cannot open: %s", shown, std::strerror(error_number));
    }
    // Reading a directory fails only at the first read; say what it is at once.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
        pm_error("%s: is a directory", shown);
    input_stream* s = input_for(file);
    copy_printable(s->display_name, sizeof s->display_name, name);
    return file;
}

void pm_close(FILE* file) {
    flush_output_for(file);
    // Standard input is an input even when nothing was read from it.
    const bool is_input = release_input(file) || file == stdin;
    const char* name = output_name(file);
    errno = 0;
    // A write error that stdio kept to itself shows up at the flush or the close.
    if (!is_input && (std::fflush(file) != 0 || std::ferror(file)))
        output_error(name, "write error");
    if (std::fclose(file) != 0) {
        if (!is_input)
            output_error(name, "close failed");
        pm_error("cannot close an input stream: %s", std::strerror(errno));
    }
}
