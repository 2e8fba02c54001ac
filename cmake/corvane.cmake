# Helpers shared by every subsystem folder.
#
# corvane_core_library(NAME SOURCES ... [DEPS ...])
#   Portable core: standard C++20 only. Built natively and by em++ (CORVANE_CORE_ONLY).
# corvane_library(NAME SOURCES ... [DEPS ...])
#   Services and widgets (Qt and friends). Not built by em++.
# corvane_test(NAME SOURCES ... [DEPS ...] [CORE])
#   A GoogleTest program. CORE tests are also compiled by em++ and run under node.

# em++ leaves C++ exception catching off unless asked: a `catch` in the core would never run and
# every throw would end the program. The core's code and its tests rely on catching.
if(CORVANE_CORE_ONLY)
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
endif()

# Libraries compile as a few large units: Qt's and the standard library's headers are parsed once
# per unit rather than once per file, which more than halves a full build on a small machine.
# Tests stay one unit per file (their fixtures are file-local by design). CORVANE_UNITY=OFF gives
# the file-per-unit build, which is quicker when editing one file.
function(corvane_unity name)
  if(CORVANE_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

function(corvane_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Remembered for the layering check (tools/check-layers): these must stay portable.
  foreach(src ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY CORVANE_CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  corvane_unity(${name})
endfunction()

function(corvane_library name)
  if(CORVANE_CORE_ONLY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  corvane_unity(${name})
endfunction()

# The test programs the sanitizer build (asan preset) builds and runs: the portable core and the
# readers of outside input (boards and links, symbols, graphics, the map engine and packs, the
# exchange formats' core). Left out, for CI's time on two cores: the window tests, the shell,
# desktop, workspace and command-line tests, and the two programs that link the whole command
# line (grid references through PROJ, the exchange formats' files and zips), which would double
# the sanitized build; those readers are run under the same sanitizers by their fuzz targets.
set(CORVANE_SANITIZED_TESTS
  core_tests
  board_core_tests board_logic_tests board_qt_tests board_links_tests board_ops_tests board_library_tests
  symbols_core_tests symbols_tests
  graphics_core_tests graphics_qt_tests graphics_tools_tests
  map_ground_tests map_view_core_tests map_engine_tests map_render_tests map_places_tests map_offline_tests
  export_core_tests brief_core_tests exchange_core_tests)

function(corvane_test name)
  cmake_parse_arguments(ARG "CORE" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CORVANE_TESTS)
    return()
  endif()
  if(CORVANE_SANITIZE AND NOT name IN_LIST CORVANE_SANITIZED_TESTS)
    return()
  endif()
  if(CORVANE_SANITIZE)
    set_property(GLOBAL APPEND PROPERTY CORVANE_SANITIZED_TEST_TARGETS ${name})
  endif()
  if(CORVANE_CORE_ONLY AND NOT ARG_CORE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(CORVANE_CORE_ONLY)
    # One ctest entry per program; node runs the generated script with the real file system.
    target_link_options(${name} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=8MB -sWASM=0 -sEXIT_RUNTIME=1)
    add_test(NAME ${name} COMMAND node $<TARGET_FILE:${name}>)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

function(corvane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CORVANE_BENCH OR CORVANE_CORE_ONLY)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY CORVANE_BENCHMARKS ${name})
endfunction()

# Libraries the command-line tool links; every subsystem adds its own with corvane_cli_link().
set(CORVANE_CLI_LIBS "" CACHE INTERNAL "")
function(corvane_cli_link)
  set(CORVANE_CLI_LIBS ${CORVANE_CLI_LIBS} ${ARGN} CACHE INTERNAL "")
endfunction()
