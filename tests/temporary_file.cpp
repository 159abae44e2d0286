/*
 * Opens streams through stdio that the caller must close; any failure aborts, so neither function
 * returns null.
 */
#include "temporary_file.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

FILE* temporary_file() {
#ifdef _WIN32
    static unsigned counter = 0;
    char name[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof name, name);
    // The 48 bytes kept free fit the longest name: 7 + 10 + 1 + 10 + 4 characters and the
    // terminator, 33 in all.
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
