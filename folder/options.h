// togray-folder's command line.
#ifndef TOGRAY_FOLDER_OPTIONS_H
#define TOGRAY_FOLDER_OPTIONS_H

#include "encode.h"

struct options {
    bool convert_all = false;           // -f
    int jobs = 0;                       // -j N; 0: one per processor
    encode_settings encode;             // -t, -q, -z
    bool remove_without_source = false;  // --prune
    const char* source = nullptr;
    const char* dest = nullptr;
};

enum class parsed {
    run,
    done,    // --help or --version, printed
    failed,  // a line said what is wrong
};

parsed parse_options(int argc, char* argv[], options& chosen);

#endif
