// The row loops built for AVX-512 with VBMI (its flags are in
// cmake/vector_levels.cmake): the table method on tables held in registers,
// 64 pixels a step, and the formula at eight doubles a step.
#include "convert_row_loops.inc"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Like the other level files, this one compiles no inline code of a library
// header (convert_row_loops.h says why): its tables of indices are plain
// arrays, and it reads the weight tables through their address.

namespace {

// The method is the scalar loop's: three table reads, two additions and a
// shift a pixel. What differs is where the tables are read from. A byte
// permute over two registers (vpermt2b) looks up 64 bytes at once in a
// 128-entry table of bytes; so a weight table, whose entries fit 16 bits
// (each is at most 255 x 150), is held as the low bytes of its 256 entries
// in four registers and their high bytes in four more, and one lookup of 64
// samples is two permutes and a blend on the top bit of each sample, for the
// low bytes and again for the high bytes. The three entries of a pixel are
// then added as 16-bit words, which cannot overflow (they sum to at most
// 255 x 256), and shifted right by 8.

// Pixels converted a step: one register of 8-bit samples of each colour.
constexpr std::size_t step_pixels = 64;
// 32-bit samples in one register.
constexpr std::size_t samples_per_register = 16;
// Registers of samples read, and of gray values written, a step.
constexpr std::size_t sample_registers = 3 * step_pixels / samples_per_register;
constexpr std::size_t gray_registers = step_pixels / samples_per_register;
// Entries of a weight table, and entries a register holds of one byte of them.
constexpr std::size_t table_entries = 256;
constexpr std::size_t entries_per_register = 64;
// The weighted sum of the tables is scaled by 256.
constexpr int table_shift = 8;

// The order of a step's 64 bytes in a register, which two operations that
// work within 128-bit lanes set: packing four registers of 32-bit values to
// bytes, and widening bytes back to 32 bits in four registers. Both put
// item 16 k + 4 i + j (of register k, lane i, place j) at position
// 16 i + 4 k + j: a shuffle that is its own inverse.
constexpr std::size_t lane_transpose(std::size_t position) {
    const std::size_t lane = position / 16, group = position % 16 / 4, within = position % 4;
    return 16 * group + 4 * lane + within;
}

// The byte indices of a permute, one for each byte of a register.
struct byte_indices {
    std::uint8_t at[64];
};

__m512i load_indices(const byte_indices& indices) {
    return _mm512_loadu_si512(indices.at);
}

// The smaller of two counts.
std::size_t smaller(std::size_t a, std::size_t b) {
    return a < b ? a : b;
}

// Byte indices that gather the samples of one colour of a step's 64
// pixels from the three registers the step's 192 samples are packed into
// (the first two by the first permute, the third by a masked second one),
// in lane_transpose order, so that widening them to 32 bits gives the
// pixels in their order.
struct colour_gather {
    byte_indices from_first_two;
    byte_indices from_third;
    std::uint64_t third_mask;
};

constexpr colour_gather make_colour_gather(std::size_t colour) {
    colour_gather gather{};
    for (std::size_t position = 0; position < step_pixels; ++position) {
        // The pixel's sample of this colour, among the step's 192.
        const std::size_t item = 3 * lane_transpose(position) + colour;
        const std::size_t packed = item / step_pixels;
        const auto byte = static_cast<std::uint8_t>(lane_transpose(item % step_pixels));
        if (packed < 2) {
            gather.from_first_two.at[position] = static_cast<std::uint8_t>(byte + step_pixels * packed);
        } else {
            gather.from_third.at[position] = byte;
            gather.third_mask |= std::uint64_t{1} << position;
        }
    }
    return gather;
}

constexpr colour_gather colour_gathers[3] = {make_colour_gather(0), make_colour_gather(1), make_colour_gather(2)};

// Byte indices that take, from 32 table entries of 32 bits in two
// registers, their low bytes into the first half and their high bytes into
// the second half.
constexpr byte_indices make_entry_bytes() {
    byte_indices indices{};
    for (std::size_t i = 0; i < 32; ++i) {
        indices.at[i] = static_cast<std::uint8_t>(4 * i);
        indices.at[32 + i] = static_cast<std::uint8_t>(4 * i + 1);
    }
    return indices;
}

constexpr byte_indices entry_bytes = make_entry_bytes();

// One weight table in registers: the low bytes of its entries 0-63, 64-127,
// 128-191 and 192-255, and their high bytes.
struct table_registers {
    __m512i low0, low1, low2, low3;
    __m512i high0, high1, high2, high3;
};

// Splits 64 entries of a weight table into a register of their low bytes
// and one of their high bytes.
void split_entries(const std::int32_t* entries, __m512i& low, __m512i& high) {
    const __m512i indices = load_indices(entry_bytes);
    const __m512i first = _mm512_permutex2var_epi8(_mm512_loadu_si512(entries), indices,
                                                   _mm512_loadu_si512(entries + 16));
    const __m512i second = _mm512_permutex2var_epi8(_mm512_loadu_si512(entries + 32), indices,
                                                    _mm512_loadu_si512(entries + 48));
    // The first halves of both make the low bytes, the second halves the
    // high bytes (indices of 64-bit elements, the second register's from 8).
    low = _mm512_permutex2var_epi64(first, _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), second);
    high = _mm512_permutex2var_epi64(first, _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4), second);
}

// A weight table's entries stand at its address: the table is nothing but
// its array.
static_assert(std::is_standard_layout_v<weight_table> && sizeof(weight_table) == table_entries * sizeof(std::int32_t));
static_assert(4 * entries_per_register == table_entries);

table_registers load_table(const weight_table& table) {
    const auto* entries = reinterpret_cast<const std::int32_t*>(&table);
    table_registers t;
    split_entries(entries + 0 * entries_per_register, t.low0, t.high0);
    split_entries(entries + 1 * entries_per_register, t.low1, t.high1);
    split_entries(entries + 2 * entries_per_register, t.low2, t.high2);
    split_entries(entries + 3 * entries_per_register, t.low3, t.high3);
    return t;
}

// The entries for 64 8-bit samples, as their low bytes and their high
// bytes. A permute reads the low 7 bits of each sample; its top bit picks
// the first or the second 128 entries.
void look_up(const table_registers& t, __m512i samples, __m512i& low, __m512i& high) {
    const __mmask64 upper_half = _mm512_movepi8_mask(samples);
    low = _mm512_mask_blend_epi8(upper_half, _mm512_permutex2var_epi8(t.low0, samples, t.low1),
                                 _mm512_permutex2var_epi8(t.low2, samples, t.low3));
    high = _mm512_mask_blend_epi8(upper_half, _mm512_permutex2var_epi8(t.high0, samples, t.high1),
                                  _mm512_permutex2var_epi8(t.high2, samples, t.high3));
}

// The samples of one colour of a step, as bytes in lane_transpose order.
__m512i gather_colour(const colour_gather& gather, __m512i first, __m512i second, __m512i third) {
    const __m512i from_two = _mm512_permutex2var_epi8(first, load_indices(gather.from_first_two), second);
    return _mm512_mask_permutexvar_epi8(from_two, _cvtu64_mask64(gather.third_mask), load_indices(gather.from_third),
                                        third);
}

// 64 samples as bytes, from four registers of 32-bit samples, in
// lane_transpose order. Samples are at most 255, so packing keeps them.
__m512i pack_samples(__m512i a, __m512i b, __m512i c, __m512i d) {
    return _mm512_packus_epi16(_mm512_packus_epi32(a, b), _mm512_packus_epi32(c, d));
}

// Converts one step. `samples` are the step's 192 samples, red, green and
// blue in turn; `gray` receives its 64 gray values.
void convert_step(const table_registers& red, const table_registers& green, const table_registers& blue,
                  const __m512i (&samples)[sample_registers], __m512i (&gray)[gray_registers]) {
    const __m512i first = pack_samples(samples[0], samples[1], samples[2], samples[3]);
    const __m512i second = pack_samples(samples[4], samples[5], samples[6], samples[7]);
    const __m512i third = pack_samples(samples[8], samples[9], samples[10], samples[11]);

    __m512i low, high;
    look_up(red, gather_colour(colour_gathers[0], first, second, third), low, high);
    __m512i sum_low = _mm512_unpacklo_epi8(low, high), sum_high = _mm512_unpackhi_epi8(low, high);
    look_up(green, gather_colour(colour_gathers[1], first, second, third), low, high);
    sum_low = _mm512_add_epi16(sum_low, _mm512_unpacklo_epi8(low, high));
    sum_high = _mm512_add_epi16(sum_high, _mm512_unpackhi_epi8(low, high));
    look_up(blue, gather_colour(colour_gathers[2], first, second, third), low, high);
    sum_low = _mm512_srli_epi16(_mm512_add_epi16(sum_low, _mm512_unpacklo_epi8(low, high)), table_shift);
    sum_high = _mm512_srli_epi16(_mm512_add_epi16(sum_high, _mm512_unpackhi_epi8(low, high)), table_shift);

    // Widened to 32 bits, the lane_transpose order becomes the pixels' order.
    const __m512i zero = _mm512_setzero_si512();
    gray[0] = _mm512_unpacklo_epi16(sum_low, zero);
    gray[1] = _mm512_unpackhi_epi16(sum_low, zero);
    gray[2] = _mm512_unpacklo_epi16(sum_high, zero);
    gray[3] = _mm512_unpackhi_epi16(sum_high, zero);
}

// The mask of the first `count` of 16 lanes, for any count.
__mmask16 first_lanes(std::size_t count) {
    return _cvtu32_mask16(count >= samples_per_register ? 0xffffu : (1u << count) - 1u);
}

// The table method on `count` pixels, with the weight tables loaded into
// registers once a row.
void convert_by_tables_in_registers(const rgb_pixel* __restrict pixel_row, sample* __restrict gray_row,
                                    std::size_t count) {
    const table_registers red = load_table(red_weights);
    const table_registers green = load_table(green_weights);
    const table_registers blue = load_table(blue_weights);
    const sample* samples = &pixel_row->r;
    std::size_t done = 0;
    __m512i in[sample_registers], out[gray_registers];
    for (; count - done >= step_pixels; done += step_pixels) {
        const sample* from = samples + 3 * done;
        for (std::size_t i = 0; i < sample_registers; ++i)
            in[i] = _mm512_loadu_si512(from + i * samples_per_register);
        convert_step(red, green, blue, in, out);
        for (std::size_t i = 0; i < gray_registers; ++i)
            _mm512_storeu_si512(gray_row + done + i * samples_per_register, out[i]);
    }
    if (done == count)
        return;
    // The last pixels, fewer than a step, through masked loads and stores,
    // which touch no memory outside the rows.
    const std::size_t left = count - done, samples_left = 3 * left;
    const sample* from = samples + 3 * done;
    for (std::size_t i = 0; i < sample_registers; ++i) {
        const std::size_t start = smaller(i * samples_per_register, samples_left);
        in[i] = _mm512_maskz_loadu_epi32(first_lanes(samples_left - start), from + start);
    }
    convert_step(red, green, blue, in, out);
    for (std::size_t i = 0; i < gray_registers; ++i) {
        const std::size_t start = smaller(i * samples_per_register, left);
        _mm512_mask_storeu_epi32(gray_row + done + start, first_lanes(left - start), out[i]);
    }
}

}  // namespace

const convert_loops avx512vbmi_convert_loops = {TOVREX_BUILT_FOR_LEVEL, convert_by_tables_in_registers, formula_row};
