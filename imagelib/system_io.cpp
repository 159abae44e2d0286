// Reading and writing file descriptors: interrupted calls are repeated, and
// a descriptor that is not ready is waited for with poll, so that a pipe
// left non-blocking by another process (programs built on Node.js do) is
// read and written as any other, without spinning and without losing or
// repeating a byte. Windows has no such descriptors: there a call either
// succeeds or fails. Linux tells the peer of a UNIX socket.
#include "system_io.h"

#include <cerrno>
#include <climits>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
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

#ifdef __linux__
namespace {

// What the kernel's socket diagnostics are asked: the UNIX socket of one
// inode number, with the inode number of its peer. The kernel takes the
// request in the call that sends it and has its answer waiting when the
// call returns, so the answer is read without waiting: no answer is no
// peer, never a hang.
struct peer_request {
    nlmsghdr header;
    unix_diag_req request;
};

// Room for the answer: the socket's record and the one attribute asked.
constexpr std::size_t answer_size = 1024;

// The peer's inode from an answer of `size` bytes about the socket `inode`.
bool peer_in_answer(const unsigned char* answer, std::size_t size, std::uint32_t inode, std::uint64_t& peer_inode) {
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(header, size) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return false;
    const auto* record = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    if (record->udiag_ino != inode)
        return false;
    auto left = static_cast<unsigned>(header->nlmsg_len - NLMSG_LENGTH(sizeof *record));
    for (auto* a = reinterpret_cast<const rtattr*>(record + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
            std::uint32_t peer = 0;
            std::memcpy(&peer, RTA_DATA(a), sizeof peer);
            peer_inode = peer;
            return true;
        }
    }
    return false;
}

}  // namespace
#endif

bool unix_socket_peer(int fd, std::uint64_t& peer_inode) {
#ifdef __linux__
    struct stat status;
    // The diagnostics take an inode number of 32 bits, as socket inodes are.
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_ino > UINT32_MAX)
        return false;
    const int diagnostics = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diagnostics < 0)
        return false;
    peer_request message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0U;  // whatever state the socket is in
    message.request.udiag_ino = static_cast<std::uint32_t>(status.st_ino);
    message.request.udiag_show = UDIAG_SHOW_PEER;
    // No cookie: the socket is named by its inode alone.
    message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0U;
    alignas(nlmsghdr) unsigned char answer[answer_size];
    long got = -1;
    if (send(diagnostics, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message))
        got = recv(diagnostics, answer, sizeof answer, MSG_DONTWAIT);
    close(diagnostics);
    return got > 0 && peer_in_answer(answer, static_cast<std::size_t>(got), message.request.udiag_ino, peer_inode);
#else
    (void)fd;
    (void)peer_inode;
    return false;
#endif
}

}  // namespace tovrex
