# Helpers every module, test and benchmark uses.
set(VANTORIX_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-error=deprecated-declarations)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O3 reports -Wrestrict inside std::char_traits on plain string
  # appends (a known false positive); keep it visible but not fatal.
  # At -O1 it also reports std::optional members as maybe-uninitialized (the
  # same family of false positives); visible, not fatal.
  list(APPEND VANTORIX_WARNINGS -Wno-error=restrict -Wno-error=maybe-uninitialized)
endif()

# vantorix_module(<name> <sources...>): one static library per module.
# Headers are included as "module/file.h" from src/.
function(vantorix_module name)
  set(sources ${ARGN})
  if(NOT sources)  # a module folder that has no sources yet
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_vacio.cpp)
    file(WRITE ${sources} "// no sources yet\n")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VANTORIX_WARNINGS})
  target_compile_definitions(${name} PUBLIC VANTORIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# vantorix_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; each test case becomes a ctest test.
include(GoogleTest)
function(vantorix_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # Test code gains nothing from the optimiser and compiles twice as fast without
  # it; the modules under test keep the build type's flags.
  target_compile_options(${name} PRIVATE ${VANTORIX_WARNINGS} -O0)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VANTORIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VANTORIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # No test may touch the real user's credential key: they all get one under build/.
  set(props TIMEOUT 120 ENVIRONMENT "QUORBEL_KEY_DIR=${CMAKE_BINARY_DIR}/claves-de-prueba")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# vantorix_bench(<name> <sources...> LIBS <targets...>)
function(vantorix_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VANTORIX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} Threads::Threads)
  target_compile_definitions(${name} PRIVATE VANTORIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VANTORIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
