// PPM, PGM, PBM and PAM files are converted by togray itself, run on the
// file, so that their results are what `togray FILE` writes, byte for byte,
// every image of a stream included.
#ifndef TOGRAY_FOLDER_PNM_H
#define TOGRAY_FOLDER_PNM_H

#include <string>

// togray: beside this program first (an unpacked tarball, a package, a
// build), then on the PATH; empty when there is none.
std::string find_togray(const char* argv0);

// Runs togray with standard input from `source` and standard output to
// `result`. True when it converted at least one image; otherwise `why` holds
// the first line of what it said, without "togray: standard input: ".
bool run_togray(const std::string& togray, int source, int result, std::string& why);

#endif
