// togray's own texts on the command line: its help, its version, and its
// name in the commands that messages suggest.
#include "tovrex.h"

#ifndef TOGRAY_VERSION
#define TOGRAY_VERSION "0.0.0"
#endif

extern const char pm_help_text[] =
    "Usage: togray [OPTION]... [FILE]\n"
    "Convert colour images (PPM; PGM, PBM and PAM too) to grayscale PGM images.\n"
    "Reads FILE, or standard input when FILE is absent or '-', and writes one\n"
    "PGM image to standard output for each image of the input.\n"
    "\n"
    "  --plain     write plain (text) PGM instead of raw PGM\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "  --          end of options: a following argument is the file name\n";

extern const char pm_version_text[] = "togray " TOGRAY_VERSION "\n";

extern const char pm_command_name[] = "togray";
