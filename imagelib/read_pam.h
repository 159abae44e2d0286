// The PAM header: after the magic number's line, lines of a keyword and a
// value, ended by ENDHDR.
#ifndef TOVREX_READ_PAM_H
#define TOVREX_READ_PAM_H

#include "stream.h"

namespace tovrex {

// What the reader needs of a PAM header. The depth is 1 to 4, and alone
// says how a tuple is read: gray; gray and alpha; RGB; RGB and alpha.
struct pam_header {
    int cols;
    int rows;
    int depth;
    sample maxval;
};

// Reads a PAM header from just after its magic number "P7" through the line
// end of ENDHDR, where the raster starts, and checks it. A fault ends the
// run with a message that names the keyword.
void read_pam_header(input_stream* s, pam_header& header);

}  // namespace tovrex

#endif
