// Streams: opening and closing them, and the reading state and buffer of
// each input stream.
#include "stream.h"

#include "command_words.h"
#include "errors.h"
#include "printable.h"
#include "program_name.h"
#include "system_io.h"
#include "tovrex_harness.h"
#include "write.h"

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

namespace tovrex {
namespace {

// Input streams read at the same time. The program reads one; a few more
// slots let harnesses open several streams.
constexpr int max_inputs = 8;
input_stream* inputs[max_inputs];

// A pipe holds 64 KiB by default, so that the writer upstream and the
// reader take turns every 64 KiB. A larger one lets each of them run longer
// between turns: through a pipe of 1 MiB, a raw 8-bit 6000 x 4000 image from
// cat took 0.82 x the wall time, and ffmpeg's frames on their way from one
// ffmpeg to another 0.92 x (medians of 41 and 11 alternating pairs). The
// system may refuse the size (a limit the administrator set), which
// changes nothing, and a pipe made larger already is left as it is: setting
// the size would shrink it. Linux only. Harnesses may set another size.
int input_pipe_size = 1024 * 1024;

void enlarge_if_a_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
        const int size = fcntl(fd, F_GETPIPE_SZ);
        if (size >= 0 && size < input_pipe_size)
            fcntl(fd, F_SETPIPE_SZ, input_pipe_size);
    }
#else
    (void)fd;
#endif
}

// Whether a file descriptor is open.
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

// Whether the input is a regular file or a pipe (named or not) that standard
// output writes to as well, or the other end of standard output's UNIX
// socket (a socket pair): reading it would read back what is written, so
// that "togray f >> f" or "togray p 1<>p" would never end. Devices are not
// asked: /dev/null is often both, and reads nothing of what it is written,
// and a terminal is refused on its own. One socket that is both is no loop:
// what is written goes to its peer, as for a service that inetd or socat
// starts. (Windows: disk files only; sockets where the system tells their
// peer, Linux.)
bool is_standard_outputs_file(int fd) {
#ifdef _WIN32
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const auto output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    BY_HANDLE_FILE_INFORMATION in, out;
    return input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(input, &in) && GetFileInformationByHandle(output, &out) &&
           in.dwVolumeSerialNumber == out.dwVolumeSerialNumber && in.nFileIndexHigh == out.nFileIndexHigh &&
           in.nFileIndexLow == out.nFileIndexLow;
#else
    struct stat in, out;
    if (fstat(fd, &in) != 0 || fstat(fileno(stdout), &out) != 0 || in.st_dev != out.st_dev)
        return false;
    if (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode))
        return in.st_ino == out.st_ino;
    std::uint64_t peer = 0;
    return S_ISSOCK(in.st_mode) && S_ISSOCK(out.st_mode) && unix_socket_peer(fd, peer) && peer == out.st_ino;
#endif
}

// The bytes of the buffer that refill fills, for harnesses that make the
// buffer smaller than the build's at run time (pm_set_input_buffer_limit).
std::size_t buffer_limit = input_buffer_size;

}  // namespace

input_stream* input_for(FILE* file) {
    for (input_stream* s : inputs)
        if (s != nullptr && s->file == file)
            return s;
    int slot = 0;
    while (slot < max_inputs && inputs[slot] != nullptr)
        ++slot;
    if (slot == max_inputs)
        fail("too many input streams open at once (at most %d)", max_inputs);
    auto* s = static_cast<input_stream*>(std::calloc(1, sizeof(input_stream)));
    // Room for the zero padding after the data: its first byte is the sentinel
    // that lets scanning loops stop without a bounds check.
    auto* buffer = static_cast<unsigned char*>(std::malloc(input_buffer_size + buffer_padding));
    // Reached only when memory runs out at the open; no test can make the
    // system do this.
    if (s == nullptr || buffer == nullptr)
        fail("out of memory for an input buffer");
    s->file = file;
    // Memory streams have no descriptor and are read through stdio instead.
    s->fd = fileno(file);
    enlarge_if_a_pipe(s->fd);
    s->buffer = buffer;
    std::memset(s->buffer, 0, buffer_padding);
    make_printable(s->display_name, sizeof s->display_name, file == stdin ? "standard input" : "input");
    inputs[slot] = s;
    return s;
}

void input_as_command_word(const input_stream* s, char (&word)[command_word_size]) {
    constexpr char placeholder[] = "FILE";
    if (s->named && s->name_exact)
        file_word(word, sizeof word, s->display_name, placeholder);
    else
        std::memcpy(word, placeholder, sizeof placeholder);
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
    // A limit lowered while bytes were held leaves them room to grow in.
    const std::size_t size = unread < buffer_limit ? buffer_limit : input_buffer_size;
    const std::size_t room = size - unread;
    std::size_t got = 0;
    if (s->fd >= 0) {
        const long n = read_some(s->fd, s->buffer + unread, room);
        if (n < 0)
            input_error(s, "read error: %s", std::strerror(errno));
        got = static_cast<std::size_t>(n);
    } else {
        got = std::fread(s->buffer + unread, 1, room, s->file);
        // Memory streams do not fail: reached only by fault injection.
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

void pm_set_input_buffer_limit(std::size_t bytes) {
    // The raw reader needs room for its widest pixel.
    buffer_limit = bytes == 0 || bytes > input_buffer_size ? input_buffer_size
                   : bytes < widest_raw_pixel             ? widest_raw_pixel
                                                          : bytes;
}

FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0) {
        // A process started without standard input would otherwise fail at
        // its first read with a reason that names no stream.
        if (!descriptor_is_open(fileno(stdin)))
            fail("standard input: not open");
        if (is_standard_outputs_file(fileno(stdin)))
            fail("standard input: input file is output file");
        // Images are not typed: say at once what was expected, rather than
        // wait for input that nobody means to give.
        if (is_terminal(fileno(stdin)))
            fail("standard input is a terminal, where images are expected: name a file, or pipe images in (try '%s')",
                 help_command());
        input_for(stdin);
        return stdin;
    }
    // fopen would say "No such file or directory" of a name that is none.
    if (name[0] == '\0')
        fail("the file name is empty");
    char shown[display_name_size];
    make_printable(shown, sizeof shown, name);
    // With standard output closed, the input may take its descriptor: it is
    // then no file that standard output writes to.
    const bool output_open = descriptor_is_open(fileno(stdout));
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        const int error_number = errno;
        // Windows refuses to open a directory as "Permission denied".
        struct stat status;
        if (stat(name, &status) == 0 && S_ISDIR(status.st_mode))
            fail("%s: is a directory", shown);
        fail("%s: cannot open: %s", shown, std::strerror(error_number));
    }
    // Reading a directory fails only at the first read; say what it is at once.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
        fail("%s: is a directory", shown);
    // A terminal named as the file ("togray /dev/tty", or "togray /dev/stdin"
    // at a terminal) is refused as standard input is.
    if (is_terminal(fileno(file)))
        fail("%s: is a terminal, where images are expected: name an image file, or pipe images in (try '%s')", shown,
             help_command());
    if (output_open && is_standard_outputs_file(fileno(file)))
        fail("%s: input file is output file", shown);
    input_stream* s = input_for(file);
    std::memcpy(s->display_name, shown, sizeof shown);
    s->named = true;
    s->name_exact = std::strcmp(shown, name) == 0;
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
    // Output was flushed above: reached only when the system's close fails,
    // which no test can make it do.
    if (std::fclose(file) != 0) {
        if (!is_input)
            output_error(name, "close failed");
        fail("cannot close an input stream: %s", std::strerror(errno));
    }
}

void pm_set_input_pipe_size(int bytes) {
    input_pipe_size = bytes;
}
