# Helpers that give every core module the same shape:
#   core/src/<module>/      -> static library quillet_<module>
#   core/tests/<module>/    -> test program test_<module>, CTest label <module>
# A module links only the modules it names, so one module can be built and
# tested while another is still being written.

function(quillet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUILLET_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports hundreds of false -Wrestrict and -Wmaybe-uninitialized
  # warnings inside libstdc++'s string, variant and expected code once it
  # inlines them; they would bury real warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  endif()
endfunction()

# quillet_module(<name> [DEPS <module>...] [LIBS <library target>...])
function(quillet_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    set(scope PUBLIC)
    add_library(quillet_${name} STATIC ${sources})
    quillet_warnings(quillet_${name})
  else()
    # A module of headers only (or one not written yet).
    set(scope INTERFACE)
    add_library(quillet_${name} INTERFACE)
  endif()
  target_include_directories(quillet_${name} ${scope} "${QUILLET_CORE_SRC}")
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(quillet_${name} ${scope} quillet_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(quillet_${name} ${scope} ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLET_MODULES quillet_${name})
endfunction()

# quillet_compile_as_one_unit(<target>): compiles the target's sources as one
# unit (a unity build), which parses the headers they share once instead of
# once per file. Its files then cannot define the same name twice, not even
# in their anonymous namespaces.
function(quillet_compile_as_one_unit target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # A type defined in a file other than the unit's own counts as a header's,
  # and GCC warns of its members whose types the file keeps to itself.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# quillet_test(<module> [FILE_BY_FILE] [LIBS <extra targets>...])
# Builds every .cpp of the current folder into test_<module>, linked with
# quillet_<module> when that exists, and registers each test with CTest.
# The files are compiled as one unit, or one by one with FILE_BY_FILE (for a
# folder whose files still define the same names).
function(quillet_test module)
  cmake_parse_arguments(ARG "FILE_BY_FILE" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return() # tests not written yet
  endif()
  add_executable(test_${module} ${sources})
  if(NOT ARG_FILE_BY_FILE)
    quillet_compile_as_one_unit(test_${module})
  endif()
  if(TARGET quillet_${module})
    target_link_libraries(test_${module} PRIVATE quillet_${module})
  endif()
  target_link_libraries(test_${module} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(test_${module} PRIVATE "${QUILLET_CORE_DIR}/tests")
  target_compile_definitions(test_${module} PRIVATE
    QUILLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLET_FIXTURES_DIR="${QUILLET_CORE_DIR}/tests/fixtures")
  quillet_warnings(test_${module})
  quillet_use_pch(test_${module} core_tests)
  gtest_discover_tests(test_${module}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${module})
endfunction()

# Precompiled headers. Each family of targets compiled alike (the core's
# tests, the interface's models, its widgets and the tests of each) parses
# the same system headers in every file; a carrier target
# compiles them once and the family reuses that. Only system headers and the
# API's generated ones go in, so that editing a header of ours never rebuilds
# a family's header. GCC drops a header compiled with other settings
# silently, so a carrier is compiled exactly as its family is.
option(QUILLET_PCH "Precompile the headers each family of targets shares" ON)

# quillet_pch_carrier(<family> [EXECUTABLE] HEADERS <header>... LIBS <target>...)
# The target quillet_pch_<family>, linked like the family's members.
# EXECUTABLE: the family is of programs without Qt (compiled -fPIE, which a
# library's header, compiled -fPIC, does not serve).
function(quillet_pch_carrier family)
  cmake_parse_arguments(ARG "EXECUTABLE" "" "HEADERS;LIBS" ${ARGN})
  if(NOT QUILLET_PCH)
    return()
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/quillet_pch_${family}.cpp")
  if(ARG_EXECUTABLE)
    file(CONFIGURE OUTPUT "${source}" CONTENT "int main() { return 0; }\n")
    add_executable(quillet_pch_${family} "${source}")
  else()
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Carries the precompiled headers.\n")
    add_library(quillet_pch_${family} OBJECT "${source}")
  endif()
  target_link_libraries(quillet_pch_${family} PRIVATE ${ARG_LIBS})
  target_precompile_headers(quillet_pch_${family} PRIVATE ${ARG_HEADERS})
  quillet_warnings(quillet_pch_${family})
  quillet_pch_warnings(quillet_pch_${family})
endfunction()

# quillet_use_pch(<target> <family>)
function(quillet_use_pch target family)
  if(QUILLET_PCH)
    target_precompile_headers(${target} REUSE_FROM quillet_pch_${family})
    quillet_pch_warnings(${target})
  endif()
endfunction()

# GCC 12 reports libstdc++'s own string copies as out of bounds (-Warray-bounds,
# -Wstringop-overflow) once they are inlined; from a precompiled header it no
# longer knows them for system code, so it reports them as ours.
function(quillet_pch_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# The standard headers the core and everything else use most.
set(QUILLET_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>)
