// The gray PNG writer: what it writes, decoded by libpng, holds the image's
// samples exactly at every level, bit depth and many sides, in the chunks
// and filters it claims; and what cannot be a PNG is refused.
#include "gray_png.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// An image's samples as the encoder takes them: rows of width *
// bytes_per_sample bytes, 16-bit samples big-endian.
struct samples {
    std::size_t width;
    std::size_t height;
    int bytes_per_sample;
    std::vector<unsigned char> bytes;
};

samples random_samples(std::size_t width, std::size_t height, int bytes_per_sample, unsigned seed) {
    samples s{width, height, bytes_per_sample, std::vector<unsigned char>(width * height * bytes_per_sample)};
    std::mt19937 random(seed);
    for (unsigned char& b : s.bytes)
        b = static_cast<unsigned char>(random());
    return s;
}

// Smooth shading with a little noise, as in a photo: what deflate finds
// matches in, unlike random bytes.
samples photo_like_samples(std::size_t width, std::size_t height, int bytes_per_sample) {
    samples s{width, height, bytes_per_sample, {}};
    std::mt19937 random(7);
    const double top = bytes_per_sample == 1 ? 255 : 65535;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const double shade = 0.5 + 0.3 * std::sin(x / 40.0) * std::cos(y / 25.0) + 0.1 * std::sin((x + y) / 7.0);
            const auto value = static_cast<unsigned>(std::lround(shade * top)) + random() % 3;
            if (bytes_per_sample == 2)
                s.bytes.push_back(static_cast<unsigned char>(value >> 8));
            s.bytes.push_back(static_cast<unsigned char>(value));
        }
    return s;
}

// Encodes `s` from an image laid out as the writer wants it.
bool encode(const samples& s, int level, malloc_buffer& png) {
    gray_image image;
    malloc_buffer storage;
    if (!allocate_gray_image(image, storage, s.width, s.height, s.bytes_per_sample, png_bytes_before_row))
        return false;
    const std::size_t row_bytes = s.width * s.bytes_per_sample;
    for (std::size_t y = 0; y < s.height; ++y)
        std::memcpy(image.first + y * image.stride, s.bytes.data() + y * row_bytes, row_bytes);
    return encode_gray_png(image, level, png);
}

// Decodes with libpng's simplified API; 16-bit samples come back as numbers
// and are turned back into big-endian bytes. A 16-bit file with no gamma
// chunk, as the writer makes, is taken as linear: no sample is changed.
samples decode(const malloc_buffer& png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    samples s{0, 0, 0, {}};
    if (!png_image_begin_read_from_memory(&image, png.data, png.size)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return s;
    }
    const bool sixteen = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = sixteen ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_GRAY;
    s.width = image.width;
    s.height = image.height;
    s.bytes_per_sample = sixteen ? 2 : 1;
    if (sixteen) {
        std::vector<png_uint_16> values(s.width * s.height);
        if (!png_image_finish_read(&image, nullptr, values.data(), 0, nullptr))
            ADD_FAILURE() << "libpng: " << image.message;
        for (png_uint_16 v : values) {
            s.bytes.push_back(static_cast<unsigned char>(v >> 8));
            s.bytes.push_back(static_cast<unsigned char>(v));
        }
    } else {
        s.bytes.resize(s.width * s.height);
        if (!png_image_finish_read(&image, nullptr, s.bytes.data(), 0, nullptr))
            ADD_FAILURE() << "libpng: " << image.message;
    }
    png_image_free(&image);
    return s;
}

std::uint32_t big_endian_u32(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// PNG's CRC-32, bit by bit, apart from the writer's.
std::uint32_t crc32_of(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xffffffff;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    return ~crc;
}

// Checks that the file is exactly signature, IHDR, one IDAT and IEND, each
// with its CRC, with the IHDR that `s` needs, and that the zlib stream of
// IDAT holds every row Up-filtered (row 0 against zeros).
void expect_layout(const malloc_buffer& png, const samples& s) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(png.size, sizeof signature);
    ASSERT_EQ(std::memcmp(png.data, signature, sizeof signature), 0);
    std::vector<std::string> types;
    std::vector<unsigned char> stream;
    std::size_t at = sizeof signature;
    while (at < png.size) {
        ASSERT_LE(at + 12, png.size) << "a chunk cut short at " << at;
        const std::uint32_t length = big_endian_u32(png.data + at);
        ASSERT_LE(length, png.size - at - 12) << "a chunk longer than the file at " << at;
        const unsigned char* type = png.data + at + 4;
        const unsigned char* data = type + 4;
        types.emplace_back(reinterpret_cast<const char*>(type), 4);
        EXPECT_EQ(big_endian_u32(data + length), crc32_of(type, 4 + length)) << "CRC of " << types.back();
        if (types.back() == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(big_endian_u32(data), s.width);
            EXPECT_EQ(big_endian_u32(data + 4), s.height);
            const unsigned char rest[] = {static_cast<unsigned char>(8 * s.bytes_per_sample), 0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(data + 8, rest, sizeof rest), 0) << "depth, gray, deflate, filters, no interlace";
        }
        if (types.back() == "IDAT")
            stream.assign(data, data + length);
        if (types.back() == "IEND") {
            EXPECT_EQ(length, 0u);
        }
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    const std::size_t row_bytes = s.width * s.bytes_per_sample;
    std::vector<unsigned char> filtered((row_bytes + 1) * s.height);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ASSERT_NE(decompressor, nullptr);
    const libdeflate_result result = libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(),
                                                                filtered.data(), filtered.size(), nullptr);
    libdeflate_free_decompressor(decompressor);
    ASSERT_EQ(result, LIBDEFLATE_SUCCESS) << "the stream holds exactly the filtered rows";
    for (std::size_t y = 0; y < s.height; ++y) {
        const unsigned char* row = filtered.data() + y * (row_bytes + 1);
        ASSERT_EQ(row[0], 2) << "row " << y << " is Up-filtered";
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const unsigned above = y == 0 ? 0 : s.bytes[(y - 1) * row_bytes + i];
            ASSERT_EQ(row[1 + i], static_cast<unsigned char>(s.bytes[y * row_bytes + i] - above))
                << "row " << y << " byte " << i;
        }
    }
}

// Encodes at a level, decodes, and compares samples, chunks and filters.
void expect_round_trip(const samples& s, int level) {
    SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << ", " << 8 * s.bytes_per_sample
                                      << "-bit, level " << level);
    malloc_buffer png;
    ASSERT_TRUE(encode(s, level, png));
    const samples back = decode(png);
    EXPECT_EQ(back.width, s.width);
    EXPECT_EQ(back.height, s.height);
    EXPECT_EQ(back.bytes_per_sample, s.bytes_per_sample);
    EXPECT_TRUE(back.bytes == s.bytes) << "samples differ";
    expect_layout(png, s);
}

TEST(gray_png, random_samples_of_many_sides_at_every_level) {
    const std::size_t widths[] = {1, 2, 3, 5, 8, 13, 31, 64, 97, 255};
    const std::size_t heights[] = {1, 2, 3, 6, 11};
    unsigned seed = 1;
    for (int bytes_per_sample : {1, 2})
        for (std::size_t width : widths)
            for (std::size_t height : heights)
                for (int level = min_png_level; level <= max_png_level; ++level)
                    expect_round_trip(random_samples(width, height, bytes_per_sample, seed++), level);
}

TEST(gray_png, photo_like_samples_at_every_level) {
    for (int bytes_per_sample : {1, 2})
        for (int level = min_png_level; level <= max_png_level; ++level)
            expect_round_trip(photo_like_samples(301, 203, bytes_per_sample), level);
}

// A row of one pixel, and a column of them, of each depth.
TEST(gray_png, one_pixel_rows_and_columns) {
    for (int bytes_per_sample : {1, 2}) {
        expect_round_trip(random_samples(1, 1, bytes_per_sample, 11), default_png_level);
        expect_round_trip(random_samples(1000, 1, bytes_per_sample, 12), default_png_level);
        expect_round_trip(random_samples(1, 1000, bytes_per_sample, 13), default_png_level);
    }
}

// The level reaches the compressor: a higher one makes a smaller file of a
// photo.
TEST(gray_png, higher_levels_make_smaller_photos) {
    const samples photo = photo_like_samples(400, 300, 1);
    std::size_t sizes[3] = {};
    const int levels[3] = {min_png_level, 6, max_png_level};
    for (int i = 0; i < 3; ++i) {
        malloc_buffer png;
        ASSERT_TRUE(encode(photo, levels[i], png));
        sizes[i] = png.size;
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
}

TEST(gray_png, refuses_what_is_no_png) {
    std::vector<unsigned char> bytes(64, 0x55);
    // An image over bytes that are never read: each is refused before.
    struct fault {
        const char* what;
        std::size_t width;
        std::size_t height;
        int bytes_per_sample;
        std::size_t stride;
        int level;
    } const faults[] = {
        {"level 0", 3, 2, 1, 4, 0},
        {"level 13", 3, 2, 1, 4, 13},
        {"a negative level", 3, 2, 1, 4, -1},
        {"width 0", 0, 2, 1, 1, default_png_level},
        {"height 0", 3, 0, 1, 4, default_png_level},
        {"3 bytes a sample", 3, 2, 3, 10, default_png_level},
        {"0 bytes a sample", 3, 2, 0, 1, default_png_level},
        {"a stride without the filter byte", 3, 2, 1, 3, default_png_level},
        {"a stride with a byte to spare", 3, 2, 1, 5, default_png_level},
        {"a 16-bit stride of 8-bit samples", 3, 2, 2, 4, default_png_level},
        {"a width of 2^31", std::size_t{1} << 31, 1, 1, (std::size_t{1} << 31) + 1, default_png_level},
        {"a height of 2^31", 1, std::size_t{1} << 31, 1, 2, default_png_level},
    };
    for (const fault& f : faults) {
        gray_image image;
        image.width = f.width;
        image.height = f.height;
        image.bytes_per_sample = f.bytes_per_sample;
        image.stride = f.stride;
        image.first = bytes.data() + 1;
        malloc_buffer png;
        EXPECT_FALSE(encode_gray_png(image, f.level, png)) << f.what;
        EXPECT_EQ(bytes, std::vector<unsigned char>(64, 0x55)) << f.what << ": the image is left as it was";
    }
}

// The image's own bytes are the zlib stream's input: the filter bytes in
// front of its rows are written, and nothing outside the image.
TEST(gray_png, writes_within_the_image) {
    constexpr std::size_t width = 5, height = 4;
    std::vector<unsigned char> block(2 + (1 + width) * height + 2, 0xa5);
    gray_image image;
    image.width = width;
    image.height = height;
    image.stride = 1 + width;
    image.first = block.data() + 3;
    malloc_buffer png;
    ASSERT_TRUE(encode_gray_png(image, default_png_level, png));
    EXPECT_EQ(block[0], 0xa5);
    EXPECT_EQ(block[1], 0xa5);
    EXPECT_EQ(block[block.size() - 2], 0xa5);
    EXPECT_EQ(block[block.size() - 1], 0xa5);
    for (std::size_t y = 0; y < height; ++y)
        EXPECT_EQ(block[2 + y * image.stride], 2) << "row " << y;
}

TEST(gray_image, allocation_checks_sizes) {
    gray_image image;
    malloc_buffer storage;
    ASSERT_TRUE(allocate_gray_image(image, storage, 7, 3, 2, 5));
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_EQ(image.bytes_per_sample, 2);
    EXPECT_EQ(image.stride, 5u + 14u);
    EXPECT_EQ(image.first, storage.data + 5);
    EXPECT_EQ(storage.size, 19u * 3u);

    // Overflow anywhere in the stride or the size, and nonsense, are refused.
    struct fault {
        std::size_t width, height;
        int bytes_per_sample;
        std::size_t before_row;
    } const faults[] = {
        {SIZE_MAX / 2 + 1, 1, 2, 0},
        {SIZE_MAX - 1, 1, 1, 2},
        {SIZE_MAX / 4, 5, 1, 0},
        {1u << 20, SIZE_MAX >> 19, 1, 1},
        {0, 1, 1, 1},
        {1, 0, 1, 1},
        {1, 1, 3, 0},
    };
    for (const fault& f : faults) {
        gray_image other;
        EXPECT_FALSE(allocate_gray_image(other, storage, f.width, f.height, f.bytes_per_sample, f.before_row))
            << f.width << " x " << f.height << " x " << f.bytes_per_sample << " + " << f.before_row;
        EXPECT_EQ(other.first, nullptr);
    }
}

// Memory that runs out comes back as false, and leaves nothing behind. (Under
// AddressSanitizer, allocator_may_return_null=1 lets malloc fail.)
TEST(gray_image, allocation_fails_without_ending) {
    constexpr std::size_t too_much = SIZE_MAX / 4;  // fits the arithmetic, not the machine
    malloc_buffer buffer;
    ASSERT_TRUE(allocate_buffer(buffer, 10));
    EXPECT_FALSE(allocate_buffer(buffer, too_much));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    gray_image image;
    EXPECT_FALSE(allocate_gray_image(image, buffer, too_much / 2, 1, 2, 1));
    EXPECT_EQ(image.first, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(buffer.size, 0u);
}

TEST(gray_image, buffers_move_and_free) {
    const malloc_buffer empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.size, 0u);
    malloc_buffer a;
    ASSERT_TRUE(allocate_buffer(a, 10));
    unsigned char* const block = a.data;
    malloc_buffer b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.size, 10u);
    malloc_buffer c;
    ASSERT_TRUE(allocate_buffer(c, 3));
    c = std::move(b);
    EXPECT_EQ(c.data, block);
    EXPECT_EQ(c.size, 10u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.size, 0u);
}

}  // namespace
