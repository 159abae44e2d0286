// Reading a large regular file through a mapping, a window at a time. A
// window is unmapped as soon as the reading has passed it, so that memory
// does not grow with the file. Another process may cut the file short while
// it is read; the pages past its new end then raise SIGBUS when read, which
// would end the process. A handler puts zeros in their place instead and
// notes it, so that the reader reports the input as ending early. Windows
// keeps its reads.
#include "mapped_input.h"

#include <cerrno>
#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tovrex {

#ifdef _WIN32

bool start_mapping(mapped_file&, int) {
    return false;
}

std::size_t mapped_bytes(mapped_file&, const unsigned char*&) {
    return 0;
}

bool mapped_read_failed(mapped_file&, std::uint64_t, int&) {
    return false;
}

void stop_mapping(mapped_file&) {}

#else

namespace {

// A file with fewer bytes left than this is read with read(): mapping and
// unmapping it would cost more than copying it.
#ifdef TOVREX_MAP_THRESHOLD
constexpr std::uint64_t map_threshold = TOVREX_MAP_THRESHOLD;
#else
constexpr std::uint64_t map_threshold = 1024 * 1024;
#endif

// Bytes of the file mapped at a time (rounded up to whole pages): few
// enough that the pages read, which count in the memory of the process
// while they are mapped, stay within a megabyte, and many enough that
// mapping a window costs little beside reading it.
#ifdef TOVREX_MAP_WINDOW_SIZE
constexpr std::size_t map_window_size = TOVREX_MAP_WINDOW_SIZE;
#else
constexpr std::size_t map_window_size = 1024 * 1024;
#endif

// Windows mapped at once, one an input stream.
constexpr int max_windows = 8;

// What the handler of SIGBUS knows of each window. It reads them while the
// reader may be changing them, so they are volatile.
struct window_slot {
    const unsigned char* volatile start;
    volatile std::size_t size;
    volatile std::sig_atomic_t failed;
    int error_number;  // of a window that could not be mapped; else EIO
    bool taken;
};
window_slot slots[max_windows];

std::size_t page_size = 0;
bool handler_installed = false;
struct sigaction previous_bus_action;

// Linux maps a window's pages at once, which costs less than a fault a page.
#ifdef MAP_POPULATE
constexpr int populate = MAP_POPULATE;
#else
constexpr int populate = 0;
#endif

void on_bus_error(int, siginfo_t* info, void*) {
    const auto* address = static_cast<const unsigned char*>(info->si_addr);
    for (window_slot& slot : slots) {
        const unsigned char* start = slot.start;
        if (start == nullptr || address < start || address >= start + slot.size)
            continue;
        // The page cannot be read: zeros take its place (mmap is a plain
        // system call, which a handler may make), the reading goes on, and
        // the reader is told.
        const auto page = reinterpret_cast<std::uintptr_t>(address) & ~static_cast<std::uintptr_t>(page_size - 1);
        if (mmap(reinterpret_cast<void*>(page), page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) != MAP_FAILED) {
            slot.error_number = EIO;
            slot.failed = 1;
            return;
        }
    }
    // No window of ours: the fault is left to whatever handled it before,
    // which the faulting read meets again when it is repeated.
    sigaction(SIGBUS, &previous_bus_action, nullptr);
}

bool install_handler() {
    if (handler_installed)
        return true;
    const long size = sysconf(_SC_PAGESIZE);
    if (size <= 0)
        return false;
    page_size = static_cast<std::size_t>(size);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    handler_installed = sigaction(SIGBUS, &action, &previous_bus_action) == 0;
    return handler_installed;
}

void unmap_window(mapped_file& m) {
    if (m.window == nullptr)
        return;
    window_slot& slot = slots[m.slot];
    slot.start = nullptr;
    slot.size = 0;
    munmap(const_cast<unsigned char*>(m.window), m.window_size);
    m.window = nullptr;
    m.window_size = 0;
}

// The file's size now, when fstat can tell.
bool current_size(int fd, std::uint64_t& size) {
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

}  // namespace

bool start_mapping(mapped_file& m, int fd) {
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    // A size below what was read already cannot be trusted: some files of
    // the kernel's say 0 and hold more.
    if (offset < 0 || status.st_size < offset ||
        static_cast<std::uint64_t>(status.st_size - offset) < map_threshold || !install_handler())
        return false;
    int slot = 0;
    while (slot < max_windows && slots[slot].taken)
        ++slot;
    if (slot == max_windows)
        return false;
    slots[slot] = {nullptr, 0, 0, 0, true};
    m = {fd, static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(offset), nullptr, 0, 0, slot};
    return true;
}

std::size_t mapped_bytes(mapped_file& m, const unsigned char*& bytes) {
    if (m.offset >= m.size) {
        // At the end as last seen: the file may have grown since, or shrunk
        // below what was taken, which then held zeros where its bytes were.
        std::uint64_t size = 0;
        if (current_size(m.fd, size) && size != m.size) {
            if (size < m.offset) {
                slots[m.slot].error_number = EIO;
                slots[m.slot].failed = 1;
            }
            m.size = size;
        }
        if (m.offset >= m.size)
            return 0;
    }
    if (m.window == nullptr || m.offset < m.window_offset || m.offset - m.window_offset >= m.window_size) {
        unmap_window(m);
        const std::size_t window = (map_window_size + page_size - 1) / page_size * page_size;
        const std::uint64_t start = m.offset / page_size * page_size;
        const std::uint64_t rest = m.size - start;
        const std::size_t size = rest < window ? static_cast<std::size_t>(rest) : window;
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | populate, m.fd, static_cast<off_t>(start));
        if (mapped == MAP_FAILED) {
            slots[m.slot].error_number = errno;
            slots[m.slot].failed = 1;
            return 0;
        }
        m.window = static_cast<const unsigned char*>(mapped);
        m.window_offset = start;
        m.window_size = size;
        slots[m.slot].size = size;
        slots[m.slot].start = m.window;
    }
    bytes = m.window + (m.offset - m.window_offset);
    const std::uint64_t window_end = m.window_offset + m.window_size;
    return static_cast<std::size_t>((window_end < m.size ? window_end : m.size) - m.offset);
}

bool mapped_read_failed(mapped_file& m, std::uint64_t end, int& error_number) {
    window_slot& slot = slots[m.slot];
    const std::uint64_t last_page = m.size / page_size * page_size;
    if (slot.failed == 0 && end <= last_page)
        return false;
    std::uint64_t size = 0;
    if (current_size(m.fd, size) && size < m.size)
        m.size = size;
    const bool failed = slot.failed != 0 || m.size < end;
    error_number = slot.failed != 0 ? slot.error_number : EIO;
    slot.failed = 0;
    return failed;
}

void stop_mapping(mapped_file& m) {
    unmap_window(m);
    slots[m.slot].taken = false;
}

#endif

}  // namespace tovrex
