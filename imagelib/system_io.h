// Reading and writing file descriptors as the streams need it: through
// interrupted calls, and through descriptors that another process left
// non-blocking, by waiting until they are ready instead of failing; and
// what the system tells of a descriptor (a terminal, a socket's peer).
#ifndef TOVREX_SYSTEM_IO_H
#define TOVREX_SYSTEM_IO_H

#include <cstddef>
#include <cstdint>

namespace tovrex {

// Reads at most `size` bytes into `to`. Returns how many were read (0 at
// the end of the input), or -1 with errno set on an error.
long read_some(int fd, unsigned char* to, std::size_t size);

// Writes all `size` bytes. Returns false with errno set on an error.
bool write_all(int fd, const unsigned char* from, std::size_t size);

// Whether the descriptor is a terminal (on Windows, a console), where a
// person types and reads, rather than a file, a pipe or a device.
bool is_terminal(int fd);

// The inode number of the socket at the other end of the connected UNIX
// socket `fd` (for one end of a socket pair, the other end's), where the
// system tells it: Linux, through its socket diagnostics. False where it
// cannot be told (another system, a kernel or an emulator without them), or
// when fd is no UNIX socket with a peer.
bool unix_socket_peer(int fd, std::uint64_t& peer_inode);

}  // namespace tovrex

#endif
