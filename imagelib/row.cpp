// Rows: storage for one row of pixels or samples, sized through an
// overflow-checked product and never handed back unusable.
#include "internal.h"

using tovrex::image_error;

#include <cstdlib>

void* pm_allocrow(int cols, std::size_t element_size) {
    if (cols < 0)
        image_error("cannot allocate a row of %d elements", cols);
    std::size_t bytes = 0;
    // A width from a header times the element size must not wrap to a small size.
    if (__builtin_mul_overflow(static_cast<std::size_t>(cols), element_size, &bytes))
        image_error("cannot allocate a row of %d elements of %zu bytes: too large", cols, element_size);
    // An empty row still gets storage of its own, so it can be freed like any other.
    void* row = std::malloc(bytes > 0 ? bytes : 1);
    if (row == nullptr)
        image_error("out of memory: cannot allocate a row of %d elements (%zu bytes)", cols, bytes);
    return row;
}

void pm_freerow(void* row) {
    std::free(row);
}
