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

# quillet_test(<module> [LIBS <extra targets>...])
# Builds every .cpp of the current folder into test_<module>, linked with
# quillet_<module> when that exists, and registers each test with CTest.
function(quillet_test module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return() # tests not written yet
  endif()
  add_executable(test_${module} ${sources})
  if(TARGET quillet_${module})
    target_link_libraries(test_${module} PRIVATE quillet_${module})
  endif()
  target_link_libraries(test_${module} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(test_${module} PRIVATE "${QUILLET_CORE_DIR}/tests")
  target_compile_definitions(test_${module} PRIVATE
    QUILLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLET_FIXTURES_DIR="${QUILLET_CORE_DIR}/tests/fixtures")
  quillet_warnings(test_${module})
  gtest_discover_tests(test_${module}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${module})
endfunction()
