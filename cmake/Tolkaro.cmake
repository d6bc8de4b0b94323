# Helpers shared by every folder: one library per folder of src/, one test
# executable per folder of tests/, one benchmark program per file of bench/.

function(tolkaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(TOLKARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tolkaro_library(<name> [LIBS <targets...>])
# Builds every .cpp/.h below the calling folder into tolkaro_<name>; a
# subfolder with a CMakeLists.txt of its own builds its own library.
function(tolkaro_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE sublists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sublist ${sublists})
    get_filename_component(subdir ${sublist} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subdir}/")
  endforeach()
  add_library(tolkaro_${name} STATIC ${sources})
  target_include_directories(tolkaro_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tolkaro_${name} PUBLIC ${ARG_LIBS})
  tolkaro_warnings(tolkaro_${name})
endfunction()

# tolkaro_test(<name> [LIBS <targets...>] [LABELS <labels...>])
# Builds every .cpp below the calling folder into one test executable and
# registers its cases with CTest. Tests run on Qt's offscreen platform unless
# they carry the label "x11" (run under Xvfb) or "pulse" (need a PulseAudio daemon).
function(tolkaro_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A subfolder with a CMakeLists.txt of its own builds its own executable.
  file(GLOB_RECURSE sublists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sublist ${sublists})
    get_filename_component(subdir ${sublist} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subdir}/")
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  tolkaro_warnings(${name})
  set(env "QT_QPA_PLATFORM=offscreen")
  if("x11" IN_LIST ARG_LABELS)
    set(env "QT_QPA_PLATFORM=xcb")
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels "unit")
  endif()
  # Tests on the shared PulseAudio daemon change its default devices, and
  # tests on the shared X display grab global keys and synthesise input:
  # both kinds run one at a time, with nothing else loading the machine.
  set(serial FALSE)
  if("pulse" IN_LIST ARG_LABELS OR "x11" IN_LIST ARG_LABELS)
    set(serial TRUE)
  endif()
  # A sanitized build runs several times slower than a plain one: a test's
  # time limit grows with it, or a loaded machine fails the slow ones.
  set(timeout 120)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(timeout 600)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" LABELS "${labels}" TIMEOUT ${timeout} RUN_SERIAL ${serial})
endfunction()

# tolkaro_web_engine_tests(<target> <timeout>)
# Registers the cases of a test program that starts Chromium (or the app,
# which does): under Xvfb, one at a time. Chromium's library, which we do not
# build, frees some objects through a base of another size; under
# AddressSanitizer the program's own sized delete lets that library's calls
# through and checks every other (src/platform/web/sanitizer).
function(tolkaro_web_engine_tests target timeout)
  target_link_libraries(${target} PRIVATE tolkaro_web_engine_sized_delete)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb"
               LABELS "x11" TIMEOUT ${timeout} RUN_SERIAL TRUE)
endfunction()

# tolkaro_bench(<name> <source> [LIBS <targets...>])
# Every benchmark runs in a private home (bench/private_home.cpp).
function(tolkaro_bench name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/bench/private_home.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  tolkaro_warnings(${name})
endfunction()
