// Rows: storage for one row of pixels or samples, sized through an
// overflow-checked product and never handed back unusable.
#include "errors.h"
#include "sizes.h"
#include "tovrex.h"

#include <cstdlib>

using namespace tovrex;

void* pm_allocrow(int cols, std::size_t element_size) {
    if (cols < 0)
        image_error("cannot allocate a row of %d elements", cols);
    std::uint64_t bytes = 0;
    // A width from a header times the element size must not wrap to a small size.
    if (!multiply_sizes(static_cast<std::uint64_t>(cols), element_size, bytes) || bytes > SIZE_MAX)
        image_error("cannot allocate a row of %d %s of %zu bytes: too large", cols, noun_for(cols, "element", "elements"),
                    element_size);
    // An empty row still gets storage of its own, so it can be freed like any other.
    void* row = std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1);
    if (row == nullptr)
        image_error("out of memory: cannot allocate a row of %d %s (%llu %s)", cols,
                    noun_for(cols, "element", "elements"), static_cast<unsigned long long>(bytes),
                    noun_for(bytes, "byte", "bytes"));
    return row;
}

void pm_freerow(void* row) {
    std::free(row);
}
