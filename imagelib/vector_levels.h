// The vector levels: the one table of them. The loops that move raw samples
// (the library's) and the loops that turn a row into gray (its program's)
// are built once for each level of this table, each level from its own
// files with its own compiler flags (CMakeLists.txt), and the widest level
// that the processor has is used. Every level gives the same bytes.
//
// An entry is LEVEL(level, name, check, sample loops, convert loops):
//   level          the vector_level constant;
//   name           the level's name, as tests and benchmarks print it;
//   check          true when the processor, and the operating system's
//                  saving of the wider registers, support the level;
//   sample loops   the library's raw sample loops at this level;
//   convert loops  the program's row loops at this level, which only the
//                  program uses (the library never reads this column).
// Entries run from the narrowest level to the widest.
#ifndef TOVREX_VECTOR_LEVELS_H
#define TOVREX_VECTOR_LEVELS_H

// x86-64 levels, for compilers that build code for a level by its flags and
// ask the processor at run time (GCC and clang).
#if defined(__x86_64__) && defined(__GNUC__)
#define TOVREX_X86_64_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))
// AVX-512 with VBMI: byte permutes over two registers (VBMI) and byte and
// word arithmetic and masks (BW), with which the program holds its weight
// tables in registers. Its raw sample loops are AVX2's: built for AVX-512
// they were no faster.
#define TOVREX_X86_64_HAS_AVX512VBMI \
    (TOVREX_X86_64_HAS("avx512f") && TOVREX_X86_64_HAS("avx512bw") && TOVREX_X86_64_HAS("avx512vbmi"))
#define TOVREX_X86_64_VECTOR_LEVELS(LEVEL)                                                        \
    LEVEL(vector_avx2, "avx2", TOVREX_X86_64_HAS("avx2"), avx2_sample_loops, avx2_convert_loops) \
    LEVEL(vector_avx512vbmi, "avx512vbmi", TOVREX_X86_64_HAS_AVX512VBMI, avx2_sample_loops, avx512vbmi_convert_loops)
#else
#define TOVREX_X86_64_VECTOR_LEVELS(LEVEL)
#endif

#define TOVREX_VECTOR_LEVELS(LEVEL)                                                              \
    LEVEL(vector_baseline, "baseline", true, baseline_sample_loops, baseline_convert_loops) \
    TOVREX_X86_64_VECTOR_LEVELS(LEVEL)

#endif
