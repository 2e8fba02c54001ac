# The Darv Pack viewer script: the em++ core (CORE) followed by the page code (UI), written to OUT.
# The script is placed inside a <script> element, so it must not hold the text that would end
# that element or open an HTML comment there; the build stops if it does.
file(READ ${CORE} core)
file(READ ${UI} ui)
set(script "${core}\n${ui}")
string(TOLOWER "${script}" lower)
string(FIND "${lower}" "</script" end_tag)
string(FIND "${script}" "<!--" comment)
if(NOT end_tag EQUAL -1 OR NOT comment EQUAL -1)
  message(FATAL_ERROR "The viewer script holds \"</script\" or \"<!--\" (at ${end_tag} / ${comment}); it could not stand in the page.")
endif()
file(WRITE ${OUT}.tmp "${script}")
file(RENAME ${OUT}.tmp ${OUT})
