// The EXIF orientation: IFD0's tag read with every offset checked against the
// payload's end, and the eight ways of turning an image upright, each one
// walk over the source with its own steps.
#include "orientation.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

constexpr int orientation_as_stored = 1;
constexpr int max_orientation = 8;
// Orientations 5..8 hold the picture on its side: they swap width and height.
constexpr int first_orientation_on_side = 5;

// The payload: "Exif\0\0", then a TIFF file: its byte order ("II" or "MM"),
// the number 42 and the offset of IFD0 from the TIFF header's start. An IFD
// is a count of 2 bytes and entries of 12: tag (2), type (2), count (4) and
// a value of up to 4 bytes or its offset.
constexpr unsigned char exif_signature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t tiff_header_bytes = 8;
constexpr unsigned tiff_magic = 42;
constexpr std::size_t ifd_count_bytes = 2;
constexpr std::size_t ifd_entry_bytes = 12;
constexpr unsigned orientation_tag = 0x0112;
// Orientation is one SHORT, held in the first two bytes of the entry's value.
constexpr unsigned tiff_type_short = 3;
constexpr std::size_t entry_type_at = 2;
constexpr std::size_t entry_count_at = 4;
constexpr std::size_t entry_value_at = 8;

unsigned read_u16(const unsigned char* at, bool big_endian) {
    return big_endian ? (unsigned{at[0]} << 8 | at[1]) : (unsigned{at[1]} << 8 | at[0]);
}

std::uint32_t read_u32(const unsigned char* at, bool big_endian) {
    const std::uint32_t first = read_u16(at, big_endian), second = read_u16(at + 2, big_endian);
    return big_endian ? (first << 16 | second) : (second << 16 | first);
}

// How the source is walked for one orientation: whether its columns and its
// rows run backwards, and whether an output row walks down a source column.
struct turn {
    bool mirror_columns;
    bool mirror_rows;
    bool transpose;
};

// By orientation (entry 0 unused): where the stored picture's first row and
// first column belong, 1 top-left (as stored), 2 top-right (mirrored), 3
// bottom-right (half a turn), 4 bottom-left (flipped), 5 left-top
// (transposed), 6 right-top (a quarter turn clockwise to stand upright), 7
// right-bottom (transposed across the other diagonal), 8 left-bottom (a
// quarter turn anticlockwise).
constexpr turn turns[] = {
    {false, false, false}, {false, false, false}, {true, false, false}, {true, true, false}, {false, true, false},
    {false, false, true},  {false, true, true},   {true, true, true},   {true, false, true},
};
static_assert(std::size(turns) == max_orientation + 1, "one turn for each orientation");

// Copies samples of `sample_bytes` bytes: output sample (x, y) is the source
// sample at start + x * x_step + y * y_step.
template <std::size_t sample_bytes>
void copy_walk(const unsigned char* start, std::ptrdiff_t x_step, std::ptrdiff_t y_step, gray_image& to) {
    for (std::size_t y = 0; y < to.height; ++y) {
        const unsigned char* from = start + static_cast<std::ptrdiff_t>(y) * y_step;
        unsigned char* out = to.first + y * to.stride;
        for (std::size_t x = 0; x < to.width; ++x)
            std::memcpy(out + x * sample_bytes, from + static_cast<std::ptrdiff_t>(x) * x_step, sample_bytes);
    }
}

}  // namespace

int exif_orientation(const unsigned char* data, std::size_t size) {
    if (size < sizeof exif_signature + tiff_header_bytes ||
        std::memcmp(data, exif_signature, sizeof exif_signature) != 0)
        return orientation_as_stored;
    // Offsets count from the TIFF header.
    const unsigned char* tiff = data + sizeof exif_signature;
    const std::size_t tiff_size = size - sizeof exif_signature;
    bool big_endian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big_endian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return orientation_as_stored;
    if (read_u16(tiff + 2, big_endian) != tiff_magic)
        return orientation_as_stored;
    const std::uint32_t ifd = read_u32(tiff + 4, big_endian);
    if (ifd > tiff_size - ifd_count_bytes)
        return orientation_as_stored;
    const unsigned entries = read_u16(tiff + ifd, big_endian);
    // An IFD cut short is not read at all, whichever entries are there.
    if (entries > (tiff_size - ifd - ifd_count_bytes) / ifd_entry_bytes)
        return orientation_as_stored;
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned char* entry = tiff + ifd + ifd_count_bytes + i * ifd_entry_bytes;
        if (read_u16(entry, big_endian) != orientation_tag)
            continue;
        if (read_u16(entry + entry_type_at, big_endian) != tiff_type_short ||
            read_u32(entry + entry_count_at, big_endian) != 1)
            return orientation_as_stored;
        const unsigned value = read_u16(entry + entry_value_at, big_endian);
        return value >= 1 && value <= max_orientation ? static_cast<int>(value) : orientation_as_stored;
    }
    return orientation_as_stored;
}

bool orientation_swaps_sides(int orientation) {
    return orientation >= first_orientation_on_side && orientation <= max_orientation;
}

void orient_gray_image(const gray_image& from, gray_image& to, int orientation) {
    const std::size_t sample_bytes = static_cast<std::size_t>(from.bytes_per_sample);
    if (orientation <= orientation_as_stored || orientation > max_orientation) {
        for (std::size_t y = 0; y < from.height; ++y)
            std::memcpy(to.first + y * to.stride, from.first + y * from.stride, from.width * sample_bytes);
        return;
    }
    const turn& t = turns[orientation];
    // Steps between neighbours in the source, and its sample that lands at
    // the output's top-left.
    const std::ptrdiff_t column_step = static_cast<std::ptrdiff_t>(sample_bytes) * (t.mirror_columns ? -1 : 1);
    const std::ptrdiff_t row_step = static_cast<std::ptrdiff_t>(from.stride) * (t.mirror_rows ? -1 : 1);
    const unsigned char* start = from.first;
    if (t.mirror_columns)
        start += (from.width - 1) * sample_bytes;
    if (t.mirror_rows)
        start += (from.height - 1) * from.stride;
    const std::ptrdiff_t x_step = t.transpose ? row_step : column_step;
    const std::ptrdiff_t y_step = t.transpose ? column_step : row_step;
    if (sample_bytes == 1)
        copy_walk<1>(start, x_step, y_step, to);
    else
        copy_walk<2>(start, x_step, y_step, to);
}
