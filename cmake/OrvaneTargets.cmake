# Every subsystem is one library made of the sources in its folder, so a new
# class only needs its files; CONFIGURE_DEPENDS picks them up on the next build.
function(orvane_library name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# Where the runner writes why a program did not run, one file per ctest entry;
# `make test` empties it before ctest and prints it after ctest's summary.
set(ORVANE_NOT_RUN_DIR ${CMAKE_BINARY_DIR}/not-run)

# A ctest entry that runs its command through tests/run_program.py: listed as
# not run when a case of it was skipped, and, when named in
# ORVANE_OWN_NAMESPACE_TESTS, run in a namespace of its own when not root.
function(orvane_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "WORKING_DIRECTORY" "COMMAND")
  set(_runner ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/run_program.py)
  if(name IN_LIST ORVANE_OWN_NAMESPACE_TESTS)
    list(APPEND _runner --own-namespace)
  endif()
  list(APPEND _runner --reason-file ${ORVANE_NOT_RUN_DIR}/${name})
  if(NOT _arg_WORKING_DIRECTORY)
    set(_arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${_runner} -- ${_arg_COMMAND} WORKING_DIRECTORY ${_arg_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# One GoogleTest executable per test folder, registered as one ctest entry.
# The ThreadSanitizer build makes only the programs in ORVANE_TSAN_TESTS.
function(orvane_unit_tests name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _sources OR (ORVANE_TSAN AND NOT name IN_LIST ORVANE_TSAN_TESTS))
    return()
  endif()
  add_executable(${name} ${_sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  orvane_add_test(${name} COMMAND $<TARGET_FILE:${name}> WORKING_DIRECTORY ${dir})
  set_tests_properties(${name} PROPERTIES LABELS unit
    ENVIRONMENT "ORVANE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
