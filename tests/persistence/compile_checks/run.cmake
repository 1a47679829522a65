# Compiles one snippet of this folder on its own (syntax and templates only)
# and checks the outcome its first line announces:
#   // compiles
#   // refused: <text the compiler's diagnostics must contain>
# Called by ctest with -DCXX=<compiler> -DSOURCE_DIR=<project root>
# -DSNIPPET=<the snippet>.
file(STRINGS "${SNIPPET}" first LIMIT_COUNT 1)
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -I${SOURCE_DIR} ${SNIPPET}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(first MATCHES "^// compiles")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "does not compile:\n${out}")
  endif()
elseif(first MATCHES "^// refused: (.*)$")
  set(expected "${CMAKE_MATCH_1}")
  if(result EQUAL 0)
    message(FATAL_ERROR "compiles, but must be refused")
  endif()
  string(FIND "${out}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "refused without \"${expected}\":\n${out}")
  endif()
else()
  message(FATAL_ERROR "its first line announces no outcome")
endif()
