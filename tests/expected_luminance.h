// The luminance of one pixel, computed here from the published weights and
// independently of the program: for the tests' expected values.
#ifndef TOGRAY_TESTS_EXPECTED_LUMINANCE_H
#define TOGRAY_TESTS_EXPECTED_LUMINANCE_H

#include <cmath>
#include <cstdint>

// maxval up to 255: (77 r + 150 g + 29 b) / 256, truncated. Above: ((r x
// 0.2989 + g x 0.5866) + b x 0.1145) + 0.5 with every double operation
// rounded in that order (volatile keeps the compiler from fusing or
// reordering them), then floored.
inline std::uint32_t expected_luminance(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t maxval) {
    if (maxval <= 255)
        return (77 * r + 150 * g + 29 * b) / 256;
    volatile double red = r * 0.2989, green = g * 0.5866, blue = b * 0.1145;
    volatile double sum = red + green;
    sum = sum + blue;
    return static_cast<std::uint32_t>(std::floor(sum + 0.5));
}

#endif
