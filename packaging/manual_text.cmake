# Renders the manual page as plain ASCII text, for the Windows zip. The
# floor brackets, which ASCII lacks, are written out; any other character
# that groff cannot show fails the build, rather than vanish from the text.
#   cmake -DGROFF=groff -DPAGE=doc/togray.1 -DOUTPUT=togray.txt -P manual_text.cmake
file(READ "${PAGE}" page)
file(WRITE "${OUTPUT}.in" ".fchar \\[lf] floor(\n.fchar \\[rf] )\n${page}")
# -P-cbou: no bold, underline or overstrike, so no backspaces or escapes.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou -ww "${OUTPUT}.in"
    OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE warnings RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.in")
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "groff could not render ${PAGE} as plain text: ${warnings}")
endif()
