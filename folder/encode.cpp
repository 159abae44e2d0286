// The two outputs of photos. libvips writes JPEG from the gray samples in
// memory; a 16-bit photo is first scaled to 8 bits, rounded.
#include "encode.h"

#include "gray_png.h"

#include <cstring>
#include <string>
#include <vips/vips.h>

namespace {

constexpr unsigned max_16_bit = 65535;
constexpr unsigned max_8_bit = 255;
// The longest side that libjpeg writes (its JPEG_MAX_DIMENSION).
constexpr std::size_t max_jpeg_side = 65500;

bool encode_jpeg(const gray_photo& photo, int quality, malloc_buffer& bytes, std::string& why) {
    const gray_image& image = photo.image;
    if (image.width > max_jpeg_side || image.height > max_jpeg_side) {
        why = "too large for JPEG: " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels, where a side may be " + std::to_string(max_jpeg_side) + " at most; -t png takes it";
        return false;
    }
    // libvips takes rows of 8-bit samples one after another.
    malloc_buffer packed;
    if (!allocate_buffer(packed, image.width * image.height)) {
        why = "not enough memory";
        return false;
    }
    for (std::size_t y = 0; y < image.height; ++y) {
        const unsigned char* from = image.first + y * image.stride;
        unsigned char* to = packed.data + y * image.width;
        if (image.bytes_per_sample == 1) {
            std::memcpy(to, from, image.width);
            continue;
        }
        for (std::size_t x = 0; x < image.width; ++x) {
            const unsigned value = (unsigned{from[2 * x]} << 8) | from[2 * x + 1];
            to[x] = static_cast<unsigned char>((value * max_8_bit + max_16_bit / 2) / max_16_bit);
        }
    }
    VipsImage* gray = vips_image_new_from_memory(packed.data, packed.size, static_cast<int>(image.width),
                                                 static_cast<int>(image.height), 1, VIPS_FORMAT_UCHAR);
    void* saved = nullptr;
    std::size_t length = 0;
    const int status = gray == nullptr ? -1
                                       : vips_jpegsave_buffer(gray, &saved, &length, "Q", quality, "strip", TRUE,
                                                              "interlace", FALSE, nullptr);
    if (gray != nullptr)
        g_object_unref(gray);
    // libvips's messages are one list for the whole process, which only a
    // photo decoded again alone may read as its own; with the sides checked
    // above, a gray image in memory fails to save for want of memory.
    if (status != 0) {
        g_free(saved);
        why = "libvips could not write the JPEG (not enough memory?)";
        return false;
    }
    if (!allocate_buffer(bytes, length)) {
        g_free(saved);
        why = "not enough memory";
        return false;
    }
    std::memcpy(bytes.data, saved, length);
    g_free(saved);
    return true;
}

}  // namespace

std::size_t bytes_before_row(photo_output output) {
    return output == photo_output::png ? png_bytes_before_row : 0;
}

bool encode_photo(gray_photo& photo, const encode_settings& settings, malloc_buffer& bytes, std::string& why) {
    if (settings.output == photo_output::jpeg)
        return encode_jpeg(photo, settings.jpeg_quality, bytes, why);
    if (!encode_gray_png(photo.image, settings.png_level, bytes)) {
        why = "not enough memory to write the PNG";
        return false;
    }
    return true;
}
