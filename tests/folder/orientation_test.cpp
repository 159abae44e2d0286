// The EXIF orientation: the tag read from payloads built here, cut short,
// bent every way, and from a JPEG that ImageMagick wrote; and the eight
// turns of an asymmetric image, as libvips's autorot gives them.
#include "orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// One IFD entry: its value is held in the entry's 4 value bytes.
struct entry {
    unsigned tag;
    unsigned type;
    std::uint32_t count;
    std::uint32_t value;
};

constexpr unsigned type_short = 3, type_long = 4, type_rational = 5;
constexpr unsigned orientation_tag = 0x0112;

void put(bytes& out, std::uint32_t value, int size, bool big_endian) {
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (big_endian ? size - 1 - i : i);
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// An APP1 payload: "Exif\0\0", the TIFF header, and IFD0 with `entries` at
// `ifd_offset` (8: right after the header) and no next IFD. A SHORT of
// count 1 sits in the first two value bytes, as TIFF puts it.
bytes exif_payload(bool big_endian, const std::vector<entry>& entries, std::uint32_t ifd_offset = 8) {
    bytes out = {'E', 'x', 'i', 'f', 0, 0};
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    put(out, 42, 2, big_endian);
    put(out, ifd_offset, 4, big_endian);
    put(out, static_cast<std::uint32_t>(entries.size()), 2, big_endian);
    for (const entry& e : entries) {
        put(out, e.tag, 2, big_endian);
        put(out, e.type, 2, big_endian);
        put(out, e.count, 4, big_endian);
        if (e.type == type_short && e.count == 1) {
            put(out, e.value, 2, big_endian);
            put(out, 0, 2, big_endian);
        } else {
            put(out, e.value, 4, big_endian);
        }
    }
    put(out, 0, 4, big_endian);  // no next IFD
    return out;
}

// Reads the payload from a block of exactly its size, so that AddressSanitizer
// sees a read past its end.
int orientation_of(const bytes& payload, std::size_t size) {
    std::vector<unsigned char> block(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
    block.shrink_to_fit();
    return exif_orientation(block.data(), block.size());
}

int orientation_of(const bytes& payload) {
    return orientation_of(payload, payload.size());
}

// Tags around the orientation, as cameras write them: XResolution (a
// RATIONAL at an offset) before, ResolutionUnit (a SHORT) after.
std::vector<entry> tags_around(entry orientation) {
    return {{0x011a, type_rational, 1, 0x40}, orientation, {0x0128, type_short, 1, 2}};
}

TEST(exif_orientation, each_value_in_both_byte_orders) {
    for (bool big_endian : {false, true})
        for (unsigned value = 1; value <= 8; ++value) {
            EXPECT_EQ(orientation_of(exif_payload(big_endian, {{orientation_tag, type_short, 1, value}})),
                      static_cast<int>(value))
                << (big_endian ? "MM " : "II ") << value;
            EXPECT_EQ(orientation_of(exif_payload(big_endian, tags_around({orientation_tag, type_short, 1, value}))),
                      static_cast<int>(value))
                << (big_endian ? "MM " : "II ") << value << " among other tags";
        }
}

// IFD0 far from the header, where the high half of its offset counts; a
// JPEG's segment is shorter, but libvips hands over EXIF from other files.
TEST(exif_orientation, ifd0_past_64_kib) {
    constexpr std::uint32_t far = 0x10008;
    for (bool big_endian : {false, true}) {
        bytes payload = exif_payload(big_endian, {{orientation_tag, type_short, 1, 6}}, far);
        // Bytes of no IFD between the header and IFD0.
        payload.insert(payload.begin() + 6 + 8, far - 8, 0xee);
        EXPECT_EQ(orientation_of(payload), 6);
    }
}

// The first two bytes of a payload built in one byte order, set to `order`.
bytes with_byte_order(bool big_endian, const char* order) {
    bytes payload = exif_payload(big_endian, {{orientation_tag, type_short, 1, 6}});
    payload[6] = static_cast<unsigned char>(order[0]);
    payload[7] = static_cast<unsigned char>(order[1]);
    return payload;
}

TEST(exif_orientation, as_stored_when_the_tag_is_absent_or_bent) {
    const entry six = {orientation_tag, type_short, 1, 6};
    bytes bad_signature = exif_payload(false, {six});
    bad_signature[4] = 'x';
    bytes bad_magic = exif_payload(true, {six});
    bad_magic[9] = 43;
    bytes more_entries_than_there_are = exif_payload(false, {six});
    more_entries_than_there_are[14] = 2;
    // An entry of the orientation right after a table of one other entry.
    bytes past_the_count = exif_payload(true, {{0x0128, type_short, 1, 2}, six});
    past_the_count[15] = 1;
    struct bent {
        const char* what;
        bytes payload;
    } const cases[] = {
        {"no entries", exif_payload(false, {})},
        {"other tags alone", exif_payload(true, {{0x0128, type_short, 1, 6}, {0x0213, type_short, 1, 6}})},
        {"a LONG", exif_payload(false, {{orientation_tag, type_long, 1, 6}})},
        {"a LONG, big-endian", exif_payload(true, {{orientation_tag, type_long, 1, 6}})},
        {"two SHORTs", exif_payload(true, {{orientation_tag, type_short, 2, 6}})},
        {"no SHORT", exif_payload(false, {{orientation_tag, type_short, 0, 6}})},
        {"value 0", exif_payload(false, {{orientation_tag, type_short, 1, 0}})},
        {"value 9", exif_payload(true, {{orientation_tag, type_short, 1, 9}})},
        {"value 0x0106", exif_payload(false, {{orientation_tag, type_short, 1, 0x0106}})},
        {"value 0xffff", exif_payload(true, tags_around({orientation_tag, type_short, 1, 0xffff}))},
        {"IFD0 at the payload's end", exif_payload(false, {six}, 8 + 2 + 12 + 4)},
        {"IFD0 one byte short of its count", exif_payload(true, {six}, 8 + 2 + 12 + 4 - 1)},
        {"IFD0 at 2^32 - 1", exif_payload(false, {six}, 0xffffffff)},
        {"IFD0 at 2^31", exif_payload(true, {six}, 0x80000000)},
        {"not Exif", bad_signature},
        {"byte order IM, the rest big-endian", with_byte_order(true, "IM")},
        {"byte order MI, the rest big-endian", with_byte_order(true, "MI")},
        {"byte order IM, the rest little-endian", with_byte_order(false, "IM")},
        {"byte order MI, the rest little-endian", with_byte_order(false, "MI")},
        {"an orientation past the table's count", past_the_count},
        {"magic 43", bad_magic},
        {"more entries than there are", more_entries_than_there_are},
        {"nothing", bytes{}},
    };
    for (const bent& c : cases)
        EXPECT_EQ(orientation_of(c.payload), 1) << c.what;
    EXPECT_EQ(exif_orientation(nullptr, 0), 1);
}

// Each prefix of a valid payload: nothing is read past its end, and the tag
// counts only once IFD0's whole table of entries is there.
TEST(exif_orientation, cut_at_every_length) {
    for (bool big_endian : {false, true}) {
        const bytes payload = exif_payload(big_endian, tags_around({orientation_tag, type_short, 1, 3}));
        const std::size_t table_end = 6 + 8 + 2 + 3 * 12;
        for (std::size_t size = 0; size <= payload.size(); ++size)
            EXPECT_EQ(orientation_of(payload, size), size < table_end ? 1 : 3) << "cut at " << size;
    }
}

// The payload of the JPEG's first APP1 segment that holds EXIF.
bytes app1_exif_payload(const std::string& jpeg) {
    std::size_t at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xff) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length =
            static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
        const std::string payload = jpeg.substr(at + 4, length - 2);
        if (marker == 0xe1 && payload.compare(0, 6, std::string("Exif\0\0", 6)) == 0)
            return bytes(payload.begin(), payload.end());
        at += 2 + length;
    }
    return {};
}

// left_bottom.jpg, of 364 bytes, was made so (libvips writes a TIFF's
// orientation tag into a JPEG's EXIF; ImageMagick then writes the EXIF back
// with the orientation it is given, little-endian):
//   convert-im6.q16 -size 3x2 gradient: -orient RightTop a.tif
//   vips copy a.tif a.jpg
//   convert-im6.q16 a.jpg -orient LeftBottom left_bottom.jpg
TEST(exif_orientation, from_a_jpeg_that_imagemagick_wrote) {
    std::ifstream file(TOGRAY_SOURCE_DIR "/tests/folder/left_bottom.jpg", std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const bytes payload = app1_exif_payload(jpeg);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(orientation_of(payload), 8);
    // IFD0 at 8 holds 6 entries, past the header and "Exif\0\0".
    const std::size_t table_end = 6 + 8 + 2 + 6 * 12;
    for (std::size_t size = 0; size < payload.size(); ++size)
        EXPECT_EQ(orientation_of(payload, size), size < table_end ? 1 : 8) << "cut at " << size;
}

TEST(orientation, sides_swap_for_5_to_8) {
    for (int orientation = 0; orientation <= 9; ++orientation)
        EXPECT_EQ(orientation_swaps_sides(orientation), orientation >= 5 && orientation <= 8) << orientation;
}

// The stored image, 3 x 2, its samples named a to f:
//   a b c
//   d e f
// and each orientation's upright image as `vips autorot` makes it, row by
// row.
struct turned {
    int orientation;
    std::size_t width;
    std::size_t height;
    const char* rows;
} const turns[] = {
    {1, 3, 2, "abc" "def"}, {2, 3, 2, "cba" "fed"}, {3, 3, 2, "fed" "cba"},      {4, 3, 2, "def" "abc"},
    {5, 2, 3, "ad" "be" "cf"}, {6, 2, 3, "da" "eb" "fc"}, {7, 2, 3, "fc" "eb" "da"}, {8, 2, 3, "cf" "be" "ad"},
    // Out of 1..8: as stored.
    {0, 3, 2, "abc" "def"}, {9, 3, 2, "abc" "def"},
};

constexpr unsigned char spare = 0xee;

// Sample a..f: 8-bit 0x10..0x60; 16-bit with distinct high and low bytes,
// so that a sample split or swapped shows.
std::uint32_t sample_value(char name, int bytes_per_sample) {
    const unsigned n = static_cast<unsigned>(name - 'a' + 1);
    return bytes_per_sample == 1 ? n * 0x10 : n * 0x1100 + n * 0x0013;
}

// An image with `padding` spare bytes after each row's samples.
gray_image padded_image(malloc_buffer& storage, std::size_t width, std::size_t height, int bytes_per_sample,
                        std::size_t padding) {
    gray_image image;
    EXPECT_TRUE(allocate_gray_image(image, storage, width, height, bytes_per_sample, padding));
    std::memset(storage.data, spare, storage.size);
    image.first = storage.data;  // the spare bytes after each row, not before
    return image;
}

void put_sample(gray_image& image, std::size_t x, std::size_t y, std::uint32_t value) {
    unsigned char* at = image.first + y * image.stride + x * image.bytes_per_sample;
    if (image.bytes_per_sample == 2)
        *at++ = static_cast<unsigned char>(value >> 8);
    *at = static_cast<unsigned char>(value);
}

TEST(orientation, turns_as_vips_autorot_does) {
    for (int bytes_per_sample : {1, 2})
        for (const turned& t : turns) {
            SCOPED_TRACE(::testing::Message() << "orientation " << t.orientation << ", " << 8 * bytes_per_sample
                                              << "-bit");
            malloc_buffer from_storage, to_storage, expected_storage;
            gray_image from = padded_image(from_storage, 3, 2, bytes_per_sample, 3);
            for (std::size_t y = 0; y < 2; ++y)
                for (std::size_t x = 0; x < 3; ++x)
                    put_sample(from, x, y, sample_value(static_cast<char>('a' + y * 3 + x), bytes_per_sample));
            gray_image to = padded_image(to_storage, t.width, t.height, bytes_per_sample, 5);
            gray_image expected = padded_image(expected_storage, t.width, t.height, bytes_per_sample, 5);
            for (std::size_t y = 0; y < t.height; ++y)
                for (std::size_t x = 0; x < t.width; ++x)
                    put_sample(expected, x, y, sample_value(t.rows[y * t.width + x], bytes_per_sample));
            const bytes before(from_storage.data, from_storage.data + from_storage.size);
            orient_gray_image(from, to, t.orientation);
            EXPECT_EQ(bytes(to_storage.data, to_storage.data + to_storage.size),
                      bytes(expected_storage.data, expected_storage.data + expected_storage.size))
                << "the samples, and the spare bytes after each row left alone";
            EXPECT_EQ(bytes(from_storage.data, from_storage.data + from_storage.size), before);
        }
}

}  // namespace
