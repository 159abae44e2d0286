# Vector levels: the one list of them, the levels' constants and the
# processor's checks made from it for the code, and the functions that write
# them out and build a target's loops once for each level. Included by the
# top CMakeLists.txt.

# Vector levels: the hot loops are plain loops, built once for each level
# that the target has and picked at run time. This is the one list of them,
# narrowest first: a level's name, then the instruction-set features it
# needs. Each feature gives both the compiler flag that builds the level
# (-m<feature>) and the check of the processor that it runs on
# (__builtin_cpu_supports("<feature>")), so the two cannot drift apart. The
# baseline needs nothing beyond the target's own instruction set. Adding a
# level takes an entry here, its loop files (NAME_<level>.cpp beside each
# side's loops, found by that name) and an entry in each side's array of
# loops.
set(vector_levels "baseline:")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    list(APPEND vector_levels
        "avx2:avx2"
        # Byte permutes over two registers (VBMI), byte and word arithmetic
        # and masks (BW), on AVX-512's registers (F); and byte compress
        # (VBMI2), which every processor with VBMI but one has.
        "avx512vbmi:avx512f,avx512bw,avx512vbmi,avx512vbmi2")
endif()

# The levels' constants and checks for the code, from the list above.
set(vector_level_names "")
set(level_enumerators "")
set(level_defines "")
set(level_name_texts "")
set(level_checks "")
foreach(entry IN LISTS vector_levels)
    string(REGEX MATCH "^[a-z0-9_]+" level "${entry}")
    string(REGEX REPLACE "^[a-z0-9_]+:" "" features "${entry}")
    string(REPLACE "," ";" features "${features}")
    string(TOUPPER "${level}" level_upper)
    list(APPEND vector_level_names ${level})
    set(vector_level_${level}_flags "")
    set(check "true")
    foreach(feature IN LISTS features)
        list(APPEND vector_level_${level}_flags -m${feature})
        if(check STREQUAL "true")
            set(check "")
        else()
            string(APPEND check " && ")
        endif()
        string(APPEND check "TOVREX_PROCESSOR_HAS(\"${feature}\")")
    endforeach()
    string(APPEND level_enumerators "    vector_${level},\n")
    string(APPEND level_defines "#define TOVREX_LEVEL_${level_upper} 1\n")
    string(APPEND level_name_texts "\"${level}\", ")
    string(APPEND level_checks "    case vector_${level}:\n        return ${check};\n")
endforeach()
# Writes the list of levels, `dir`/include/vector_level_list.h, which is
# public with the header that includes it, and the processor's checks,
# `dir`/vector_level_checks.inc, which are the levels module's own.
function(tovrex_write_level_files dir)
    configure_file(${PROJECT_SOURCE_DIR}/imagelib/levels/vector_level_list.h.in ${dir}/include/vector_level_list.h @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/imagelib/levels/vector_level_checks.inc.in ${dir}/vector_level_checks.inc @ONLY)
endfunction()

# Builds the loops of `target` once for each level that has a file of them,
# PREFIX_<level>.cpp, with the level's flags and TOVREX_BUILT_FOR_LEVEL
# defined as the level. Every level is built with the flags above too, so
# none contracts the formula. The object libraries made are kept in the
# target's property tovrex_level_objects, for the checks of what a level's
# objects hold.
function(tovrex_add_level_loops target prefix)
    foreach(level IN LISTS vector_level_names)
        set(file ${prefix}_${level}.cpp)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
            continue()
        endif()
        set(objects ${target}_${level})
        add_library(${objects} OBJECT ${file})
        # The loops are written for the vectorizer, which -O2 does not run in full.
        target_compile_options(${objects} PRIVATE ${vector_level_${level}_flags} $<$<NOT:$<CONFIG:Debug>>:-O3>)
        # The level the file is built for, which its table of loops carries,
        # so that a test can tell a table entry that names loops wider than
        # its level (they would die on a processor without it).
        target_compile_definitions(${objects} PRIVATE TOVREX_BUILT_FOR_LEVEL=vector_${level})
        # The target's own headers, private ones too.
        target_include_directories(${objects} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        target_link_libraries(${objects} PRIVATE togray_plain_code_flags)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
        set_property(TARGET ${target} APPEND PROPERTY tovrex_level_objects ${objects})
    endforeach()
endfunction()
