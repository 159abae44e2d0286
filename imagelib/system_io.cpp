// Reading and writing file descriptors: interrupted calls are repeated, and
// a descriptor that is not ready is waited for with poll, so that a pipe
// left non-blocking by another process (programs built on Node.js do) is
// read and written as any other, without spinning and without losing or
// repeating a byte. Windows has no such descriptors: there a call either
// succeeds or fails.
#include "system_io.h"

#include <cerrno>
#include <climits>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace tovrex {
namespace {

// One call moves at most this much: Windows takes an unsigned int count,
// and POSIX leaves counts above SSIZE_MAX to the implementation.
constexpr std::size_t max_transfer = INT_MAX;

#ifndef _WIN32
// Waits until the descriptor can be read (or written); true when the call
// that found it not ready should be tried again.
bool waited_for(int fd, short event) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return false;
    // EINTR comes only from a signal handler of the calling process, which
    // togray does not set: reached only by fault injection, no test can
    // make the system do this.
    if (errno == EINTR)
        return true;
    pollfd ready = {fd, event, 0};
    // Without a time limit: the peer decides when data or room comes. An
    // interrupted wait is simply waited again by the caller's next call.
    // poll fails otherwise only when the system runs out of memory: reached
    // only by fault injection.
    return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}
#endif

}  // namespace

long read_some(int fd, unsigned char* to, std::size_t size) {
    if (size > max_transfer)
        size = max_transfer;
#ifdef _WIN32
    return _read(fd, to, static_cast<unsigned>(size));
#else
    for (;;) {
        const ssize_t n = read(fd, to, size);
        if (n >= 0 || !waited_for(fd, POLLIN))
            return static_cast<long>(n);
    }
#endif
}

bool write_all(int fd, const unsigned char* from, std::size_t size) {
    while (size > 0) {
        const std::size_t piece = size < max_transfer ? size : max_transfer;
#ifdef _WIN32
        const int n = _write(fd, from, static_cast<unsigned>(piece));
        if (n < 0)
            return false;
#else
        const ssize_t n = write(fd, from, piece);
        if (n < 0) {
            if (waited_for(fd, POLLOUT))
                continue;
            return false;
        }
#endif
        // A device that takes nothing and reports nothing would be asked
        // forever. Reached only when write returns 0 for a nonzero count;
        // no test can make the system do this.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        from += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool is_terminal(int fd) {
#ifdef _WIN32
    // Not _isatty, which is true of every character device, NUL among them.
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
#else
    return isatty(fd) != 0;
#endif
}

}  // namespace tovrex
