// The raw sample loops built for AVX-512 with VBMI and VBMI2 (its flags are
// in CMakeLists.txt), and its fast path of the plain reader.
#include "sample_loops.inc"
#include "plain_samples_avx512vbmi.inc"

namespace tovrex {
namespace {

constexpr sample_loops with_plain_reader(sample_loops loops) {
    loops.read_plain = read_plain;
    return loops;
}

}  // namespace

const sample_loops avx512vbmi_sample_loops = with_plain_reader(loops_of_this_level);

}  // namespace tovrex
