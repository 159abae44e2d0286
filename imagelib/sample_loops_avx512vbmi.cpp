// The fast path of the plain reader built for AVX-512 with VBMI and VBMI2
// (its flags are in CMakeLists.txt). The level's raw loops are AVX2's
// (sample_loops.cpp).
#include "plain_samples_avx512vbmi.inc"

namespace tovrex {

std::size_t avx512vbmi_read_plain(const unsigned char*& p, sample maxval, sample* to, std::size_t count) {
    return read_plain(p, maxval, to, count);
}

}  // namespace tovrex
