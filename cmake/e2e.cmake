# An end-to-end test: a bash script (usually sourcing tests/e2e/tmux_lib.sh) that runs
# the built programs, registered with CTest under the label e2e.
#   brightpost_e2e_test(name SCRIPT path.sh [TIMEOUT seconds] [LABELS ...])
#     the test e2e.<name>; the script gets the bin dir as its first argument
# It gets BRIGHTPOST_BIN_DIR and BRIGHTPOST_BIN (the bin dir), BRIGHTPOST_SOURCE and
# BRIGHTPOST_E2E_LIB (the helper library's path) in the environment.
function(brightpost_e2e_test name)
  if(NOT BRIGHTPOST_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT" "LABELS" ${ARGN})
  set(bin ${PROJECT_BINARY_DIR}/bin)
  if(NOT ARG_SCRIPT OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brightpost_e2e_test(${name}): SCRIPT path.sh is required")
  endif()
  set(test e2e.${name})
  set(script ${ARG_SCRIPT})
  set(argument ${bin})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  get_filename_component(script "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${test} COMMAND bash "${script}" "${argument}")
  set_tests_properties(${test} PROPERTIES
    LABELS "e2e;${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "BRIGHTPOST_BIN_DIR=${bin};BRIGHTPOST_BIN=${bin};BRIGHTPOST_SOURCE=${PROJECT_SOURCE_DIR};BRIGHTPOST_E2E_LIB=${PROJECT_SOURCE_DIR}/tests/e2e/tmux_lib.sh")
endfunction()
