// Reading a large regular file through a mapping of it, a window at a time,
// so that its bytes are read where the system keeps them instead of being
// copied into a buffer first.
#ifndef TOVREX_MAPPED_INPUT_H
#define TOVREX_MAPPED_INPUT_H

#include <cstddef>
#include <cstdint>

namespace tovrex {

// A file read through a mapping: its size as last seen, the offset of the
// next byte to take, and the window of it that is mapped now.
struct mapped_file {
    int fd;
    std::uint64_t size;
    std::uint64_t offset;
    const unsigned char* window;   // nullptr while no window is mapped
    std::uint64_t window_offset;   // the file offset of window[0]
    std::size_t window_size;
    int slot;                      // of the window, for the handler of faults
};

// Starts reading the descriptor through a mapping where that pays: a
// regular file with at least map_threshold bytes left, on a system with
// mappings. False when it is to be read with read() as before, which is
// always so on Windows.
bool start_mapping(mapped_file& m, int fd);

// Points `bytes` at the file's bytes from m.offset on, mapping the window
// that holds them if need be, and returns how many the window holds: 0 at
// the end of the file. The caller moves m.offset past what it takes.
std::size_t mapped_bytes(mapped_file& m, const unsigned char*& bytes);

// Whether the bytes read through the mapping, up to file offset `end`, were
// not all the file's: a page could not be read, or the file shrank below
// `end` under the mapping (another process cut it short), so that bytes
// past its new end were read as zeros. Those zeros lie in the page where
// the file now ends, which gives no fault, so reads that reach into the
// last page of the file are followed by a look at its size. m.size is then
// the file's size now; error_number says what the system could not read
// when the file did not shrink below `end`.
bool mapped_read_failed(mapped_file& m, std::uint64_t end, int& error_number);

// Unmaps the window; the file is read no further through the mapping.
void stop_mapping(mapped_file& m);

}  // namespace tovrex

#endif
