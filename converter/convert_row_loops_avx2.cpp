// The row loops built for AVX2 (its flags are in cmake/vector_levels.cmake): the
// formula at four doubles a step; the table method stays scalar.
#include "convert_row_loops.inc"

const convert_loops avx2_convert_loops = {TOVREX_BUILT_FOR_LEVEL, convert_by_tables, formula_row};
