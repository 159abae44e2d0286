// Other image formats, known by their first bytes: their signatures, as
// their published descriptions give them.
#include "signatures.h"

#include <cstring>

namespace tovrex {
namespace {

// Bytes that a format's files have at an offset from their start.
struct signature_part {
    std::size_t offset;
    const char* bytes;
    std::size_t length;
};

// A format whose files have both parts (the second may be empty).
struct signature {
    const other_format* format;
    signature_part first;
    signature_part second;
};

// The commands that convert each: ImageMagick's for the formats it reads
// wherever it is installed; ffmpeg for QOI, which ImageMagick 6 does not read.
constexpr other_format png = {"PNG", "convert ", " ppm:-"};
constexpr other_format jpeg = {"JPEG", "convert ", " ppm:-"};
constexpr other_format gif = {"GIF", "convert ", " ppm:-"};
constexpr other_format tiff = {"TIFF", "convert ", " ppm:-"};
constexpr other_format webp = {"WebP", "convert ", " ppm:-"};
constexpr other_format bmp = {"BMP", "convert ", " ppm:-"};
constexpr other_format qoi = {"QOI", "ffmpeg -i ", " -f image2pipe -vcodec ppm -"};

constexpr signature signatures[] = {
    {&png, {0, "\x89PNG\r\n\x1a\n", 8}, {}},
    {&jpeg, {0, "\xff\xd8\xff", 3}, {}},
    {&gif, {0, "GIF87a", 6}, {}},
    {&gif, {0, "GIF89a", 6}, {}},
    {&tiff, {0, "II*\0", 4}, {}},
    {&tiff, {0, "MM\0*", 4}, {}},
    {&webp, {0, "RIFF", 4}, {8, "WEBP", 4}},
    // Two letters alone start too many texts: the four reserved bytes after
    // the file's size are zero.
    {&bmp, {0, "BM", 2}, {6, "\0\0\0\0", 4}},
    {&qoi, {0, "qoif", 4}, {}},
};

bool has_part(const unsigned char* bytes, std::size_t size, const signature_part& part) {
    return part.length == 0 ||
           (part.offset + part.length <= size && std::memcmp(bytes + part.offset, part.bytes, part.length) == 0);
}

}  // namespace

const other_format* other_format_of(const unsigned char* bytes, std::size_t size) {
    for (const signature& s : signatures)
        if (has_part(bytes, size, s.first) && has_part(bytes, size, s.second))
            return s.format;
    return nullptr;
}

}  // namespace tovrex
