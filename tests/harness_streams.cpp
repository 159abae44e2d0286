/*
 * Opens each stream by the platform's own means and returns it non-null, for the caller to close.
 */
#include "harness_streams.h"

#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

FILE* temporary_file() {
#ifdef _WIN32
    static unsigned counter = 0;
    char name[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof name, name);
    // The name's tail needs at most 33 bytes: 7 for "togray-", two numbers of up to 10 digits, a
    // dash, ".tmp" and the null.
    if (length == 0 || length > sizeof name - 48)
        std::abort();
    std::snprintf(name + length, sizeof name - length, "togray-%lu-%u.tmp", GetCurrentProcessId(), counter++);
    FILE* file = std::fopen(name, "w+bD");
#else
    FILE* file = std::tmpfile();
#endif
    if (file == nullptr)
        std::abort();
    return file;
}

FILE* pipe_holding(const void* bytes, std::size_t size) {
    if (size > max_pipe_bytes)
        std::abort();
    int ends[2];
#ifdef _WIN32
    if (_pipe(ends, 65536, _O_BINARY) != 0)
        std::abort();
#else
    if (pipe(ends) != 0)
        std::abort();
#endif
    // Nobody reads yet, so a write larger than the pipe's buffer would block forever; hence the
    // size limit above.
    if (size > 0 && write(ends[1], bytes, static_cast<unsigned>(size)) != static_cast<int>(size))
        std::abort();
    // With the write end left open, the reader would wait after the last byte instead of reaching
    // end of file.
    close(ends[1]);
    FILE* file = fdopen(ends[0], "rb");
    if (file == nullptr)
        std::abort();
    return file;
}

FILE* discarding_stream() {
#ifdef _WIN32
    FILE* file = std::fopen("NUL", "wb");
#else
    FILE* file = std::fopen("/dev/null", "wb");
#endif
    if (file == nullptr)
        std::abort();
    return file;
}
