// Temporary files, and a stream to nowhere, for the test and fuzz harnesses.
#ifndef TOGRAY_TESTS_TEMPORARY_FILE_H
#define TOGRAY_TESTS_TEMPORARY_FILE_H

#include <cstdio>

// An empty file open for reading and writing in binary mode, removed when it
// is closed; a harness that cannot make one ends with abort(). Windows'
// tmpfile can hand two processes that run at once the same name, so there
// the name is this process's own.
FILE* temporary_file();

// A stream open for writing whose bytes go nowhere (/dev/null, or NUL on
// Windows), for output that a harness does not look at.
FILE* discarding_stream();

#endif
