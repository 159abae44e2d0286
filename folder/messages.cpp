// The lines togray-folder prints: built whole, then written under one lock,
// so that lines of several workers never mix.
#include "messages.h"

#include "printable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex output_lock;
bool progress_on_terminal = false;
// Whether a progress line stands on the terminal, to be cleared first.
bool progress_drawn = false;

// One line at most this long; a longer one (a very deep path) is cut.
constexpr std::size_t line_size = 8192;

// Moves to the start of the line and clears it.
constexpr char clear_line[] = "\r\033[K";

// How long a stop waits for standard error to take its last line: a pipe
// that nobody reads (| less, left open) must not keep the run from ending.
constexpr int stop_wait_ms = 500;
// How often the stop tries the output lock meanwhile.
constexpr int lock_retry_ms = 5;

// Whether the last line may be written while the run stops: false, with
// the line dropped, when standard error has not room for it in time.
bool room_at_stop(const std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    const int wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    return poll(&out, 1, wait_ms) == 1 && (out.revents & POLLOUT) != 0;
}

// With `until` set, pieces of PIPE_BUF bytes at most, each written only
// once standard error has room for it, which a pipe then takes whole.
void write_all(const char* text, std::size_t length, const std::chrono::steady_clock::time_point* until = nullptr) {
    while (length > 0) {
        std::size_t piece = length;
        if (until != nullptr) {
            if (!room_at_stop(*until))
                return;
            piece = std::min<std::size_t>(length, PIPE_BUF);
        }
        const ssize_t written = write(STDERR_FILENO, text, piece);
        if (written < 0 && errno == EINTR)
            continue;
        // A closed or full standard error: the line is dropped, and the run
        // goes on.
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Writes text, after clearing a progress line; the caller holds the lock.
void put(const char* text, std::size_t length, const std::chrono::steady_clock::time_point* until = nullptr) {
    if (progress_drawn) {
        write_all(clear_line, sizeof clear_line - 1, until);
        progress_drawn = false;
    }
    write_all(text, length, until);
}

std::size_t format_line(char* line, std::size_t size, const char* format, std::va_list args) {
    int length = std::snprintf(line, size, "%s: ", program_name);
    if (length < 0)
        return 0;
    const int rest = std::vsnprintf(line + length, size - static_cast<std::size_t>(length), format, args);
    if (rest > 0)
        length += rest;
    return std::min(static_cast<std::size_t>(length), size - 1);
}

// strerror_r comes in two kinds, GNU's returning the text and POSIX's
// filling the buffer; each overload takes one.
[[maybe_unused]] const char* system_text(const char* gnu_text, const char*) {
    return gnu_text;
}
[[maybe_unused]] const char* system_text(int posix_status, const char* buffer) {
    return posix_status == 0 ? buffer : "an unknown error";
}

// A line from its format, written whole; with `until` set, only as long as
// the lock and standard error's room come by then.
void say_by(const std::chrono::steady_clock::time_point* until, const char* format, std::va_list args) {
    char line[line_size];
    std::size_t length = format_line(line, sizeof line - 1, format, args);
    line[length++] = '\n';
    std::unique_lock<std::mutex> hold(output_lock, std::defer_lock);
    if (until == nullptr)
        hold.lock();
    // A worker may be stuck writing to a standard error that takes nothing.
    // (Tried again and again rather than a timed lock, which not every
    // thread checker follows.)
    while (!hold.owns_lock() && !hold.try_lock()) {
        if (std::chrono::steady_clock::now() >= *until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(lock_retry_ms));
    }
    put(line, length, until);
}

}  // namespace

void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    say_by(nullptr, format, args);
    va_end(args);
}

void say_at_stop(const char* format, ...) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_wait_ms);
    std::va_list args;
    va_start(args, format);
    say_by(&until, format, args);
    va_end(args);
}

std::string shown(std::string_view text) {
    // The text cleaned is never longer than the text: a '?' stands for one
    // or more bytes.
    std::string from(text);
    std::string to(from.size() + 1, '\0');
    tovrex::make_printable(to.data(), to.size(), from.c_str());
    to.resize(std::strlen(to.c_str()));
    return to;
}

const char* file_kind(unsigned mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISREG(mode))
        return "a regular file";
    return "a special file";
}

std::string reason_for(int error_number) {
    switch (error_number) {
    case ENOSPC:
        return "no space left on the device";
    case EDQUOT:
        return "the disk quota is used up";
    case EROFS:
        return "the file system is read-only";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENAMETOOLONG:
        return "the name is too long for the file system";
    case ENOMEM:
        return "not enough memory";
    case EIO:
        return "an input/output error on the device";
    case ENOENT:
        return "it is no longer there";
    case EMFILE:
    case ENFILE:
        return "too many files are open";
    case EXDEV:
        return "it lies on another file system";
    default:
        return system_words(error_number);
    }
}

std::string system_words(int error_number) {
    char buffer[256] = "";
    return system_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

void set_progress_shown(bool shown_there) {
    progress_on_terminal = shown_there;
}

bool progress_shown() {
    return progress_on_terminal;
}

void show_progress(const char* format, ...) {
    if (!progress_on_terminal)
        return;
    char line[line_size];
    std::memcpy(line, clear_line, sizeof clear_line - 1);
    std::va_list args;
    va_start(args, format);
    const std::size_t length = format_line(line + sizeof clear_line - 1, sizeof line - sizeof clear_line, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> hold(output_lock);
    write_all(line, sizeof clear_line - 1 + length);
    progress_drawn = true;
}

void clear_progress() {
    const std::lock_guard<std::mutex> hold(output_lock);
    if (progress_drawn) {
        write_all(clear_line, sizeof clear_line - 1);
        progress_drawn = false;
    }
}
