# Compiles one snippet of a folder of compile checks on its own (syntax and
# templates only) and checks the outcome its first line announces:
#   // compiles
#   // refused: <text the compiler's diagnostics must contain>
#   // refused when linked by <compiler id>: <text the build's diagnostics must contain>
#       compiled and linked alone (it holds main) to a program in OUT_DIR:
#       with that compiler the build fails, with others it succeeds.
#   // instantiates no serializer
#       compiled to an object in OUT_DIR, which defines no member of the
#       archive library's serializers, singletons or type records: what the
#       snippet includes leaves their compilation to the files that use them.
# Called by ctest with -DCXX=<compiler> -DCXX_ID=<its CMake compiler id>
# -DNM=<nm> -DSOURCE_DIR=<project root> -DOUT_DIR=<a directory for objects>
# -DSNIPPET=<the snippet>.
file(STRINGS "${SNIPPET}" first LIMIT_COUNT 1)

# A build that failed (`result`) must have been refused, its diagnostics
# (`out`) saying `expected`; `what` names the step ("compiles", "builds").
function(expect_refused what result out expected)
  if(result EQUAL 0)
    message(FATAL_ERROR "${what}, but must be refused")
  endif()
  string(FIND "${out}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "refused without \"${expected}\":\n${out}")
  endif()
endfunction()

if(first MATCHES "^// refused when linked by ([^:]+): (.*)$")
  set(refusing "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  get_filename_component(name "${SNIPPET}" NAME_WE)
  execute_process(
    COMMAND ${CXX} -std=c++20 -I${SOURCE_DIR} ${SNIPPET} -o ${OUT_DIR}/${name}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT CXX_ID STREQUAL refusing)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "does not build with ${CXX_ID}:\n${out}")
    endif()
  else()
    expect_refused("builds" "${result}" "${out}" "${expected}")
  endif()
  return()
endif()
if(first MATCHES "^// instantiates no serializer")
  get_filename_component(name "${SNIPPET}" NAME_WE)
  set(object "${OUT_DIR}/${name}.o")
  execute_process(
    COMMAND ${CXX} -std=c++20 -c -I${SOURCE_DIR} ${SNIPPET} -o ${object}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "does not compile:\n${out}")
  endif()
  execute_process(
    COMMAND ${NM} -C --defined-only ${object}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE symbols
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed:\n${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]*(serializer<|singleton<|extended_type_info_typeid<)[^\n]*" found "${symbols}")
  if(found)
    list(LENGTH found count)
    list(GET found 0 example)
    message(FATAL_ERROR "defines ${count} symbols of serializers, such as\n${example}")
  endif()
  return()
endif()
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
  expect_refused("compiles" "${result}" "${out}" "${CMAKE_MATCH_1}")
else()
  message(FATAL_ERROR "its first line announces no outcome")
endif()
