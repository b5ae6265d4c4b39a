# Fuzz targets, all declared one way:
#   brightpost_fuzz(name SOURCES ... DEPS ...)
# `name` ends in _fuzz; SOURCES define LLVMFuzzerTestOneInput; DEPS are the libraries of
# the code under test. The target's seed corpus is the folder corpus/<name>/ beside the
# CMakeLists.txt that declares it: small committed files, at least one.
#
# With BRIGHTPOST_FUZZ (clang; the `fuzz` preset) each target is a libFuzzer binary, the
# target `fuzzers` builds them all, and <build>/fuzz-targets.tsv lists name, binary and
# seed corpus for scripts/run_fuzzers.sh. In every other build with tests, each target is
# built with a replay main instead and the test fuzz.<name> runs it over its seed corpus,
# so that every fuzz target compiles and passes its seeds in every build, ASan's included.
set_property(GLOBAL PROPERTY BRIGHTPOST_FUZZ_TARGETS "")

function(brightpost_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT name MATCHES "_fuzz$")
    message(FATAL_ERROR "brightpost_fuzz(${name}): the name of a fuzz target ends in _fuzz")
  endif()
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  file(GLOB seeds "${corpus}/*")
  if(NOT seeds)
    message(FATAL_ERROR "brightpost_fuzz(${name}): no seed corpus in ${corpus}")
  endif()
  if(BRIGHTPOST_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(BRIGHTPOST_TESTS)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cc)
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "unit;fuzz")
  else()
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  brightpost_options(${name})
  set_property(GLOBAL APPEND PROPERTY BRIGHTPOST_FUZZ_TARGETS "${name}|${corpus}")
endfunction()

# Called once at the end of the top-level CMakeLists.txt: the `fuzzers` target and the
# list the fuzz runner reads.
function(brightpost_fuzz_targets_done)
  if(NOT BRIGHTPOST_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY BRIGHTPOST_FUZZ_TARGETS)
  add_custom_target(fuzzers)
  set(lines "")
  foreach(entry ${targets})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 corpus)
    add_dependencies(fuzzers ${name})
    string(APPEND lines "${name}\t$<TARGET_FILE:${name}>\t${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.tsv CONTENT "${lines}")
endfunction()
