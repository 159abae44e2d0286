// A gray image in memory, and the malloc'd block that holds it: what the
// decoders fill, the orientation turns and the encoders write, one photo at a
// time in each worker thread.
#ifndef TOGRAY_FOLDER_GRAY_IMAGE_H
#define TOGRAY_FOLDER_GRAY_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

// A gray image in memory: 8-bit samples (maxval 255) or 16-bit ones (maxval
// 65535, stored big-endian, as PNG and PGM store them).
struct gray_image {
    std::size_t width = 0;
    std::size_t height = 0;
    int bytes_per_sample = 1;  // 1 or 2
    std::size_t stride = 0;    // bytes from one row's first sample to the next row's
    unsigned char* first = nullptr;  // row 0's first sample
};

// An owned block from std::malloc, freed at scope end; move-only. Photos are
// large and the program builds without exceptions, so a failed allocation
// must come back as false, never end the process.
struct malloc_buffer {
    unsigned char* data = nullptr;
    std::size_t size = 0;

    malloc_buffer() = default;
    malloc_buffer(const malloc_buffer&) = delete;
    malloc_buffer& operator=(const malloc_buffer&) = delete;
    malloc_buffer(malloc_buffer&& other) noexcept
        : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
    malloc_buffer& operator=(malloc_buffer&& other) noexcept {
        if (this != &other) {
            std::free(data);
            data = std::exchange(other.data, nullptr);
            size = std::exchange(other.size, 0);
        }
        return *this;
    }
    ~malloc_buffer() { std::free(data); }
};

// Replaces what `buffer` holds with a new block of `size` bytes (at least one,
// since malloc(0) may give a null pointer); false, and `buffer` empty, when
// memory runs out.
inline bool allocate_buffer(malloc_buffer& buffer, std::size_t size) {
    std::free(buffer.data);
    buffer.size = 0;
    buffer.data = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
    if (buffer.data == nullptr)
        return false;
    buffer.size = size;
    return true;
}

// Allocates the bytes of a gray image of width x height with `before_row`
// spare bytes in front of each row (stride = before_row +
// width*bytes_per_sample), overflow-checked; false when the size overflows or
// memory runs out, or when a side is 0 or bytes_per_sample is neither 1 nor 2
// (every image has a first row and a first sample). `image` is set only on
// success.
inline bool allocate_gray_image(gray_image& image, malloc_buffer& storage, std::size_t width, std::size_t height,
                                int bytes_per_sample, std::size_t before_row) {
    if (width == 0 || height == 0 || (bytes_per_sample != 1 && bytes_per_sample != 2))
        return false;
    const std::size_t sample_bytes = static_cast<std::size_t>(bytes_per_sample);
    // Each product and sum is checked against SIZE_MAX before it is made.
    if (width > SIZE_MAX / sample_bytes)
        return false;
    const std::size_t row_bytes = width * sample_bytes;
    if (before_row > SIZE_MAX - row_bytes)
        return false;
    const std::size_t stride = before_row + row_bytes;
    if (height > SIZE_MAX / stride)
        return false;
    if (!allocate_buffer(storage, stride * height))
        return false;
    image.width = width;
    image.height = height;
    image.bytes_per_sample = bytes_per_sample;
    image.stride = stride;
    image.first = storage.data + before_row;
    return true;
}

#endif
