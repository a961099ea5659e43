include_guard(GLOBAL)
# Helpers shared by every component's CMakeLists.

# Under clang the compiler checks the locking that classes state with
# os/thread_annotations.h (which mutex guards which member, which function
# needs it held); a finding fails the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()

# rmc_add_test(<target> SOURCES ... [LIBS ...] [ENV VAR=value ...])
# A test binary and its CTest entry <target>, which runs every case of the
# binary except those that rmc_add_timeout_cases gives entries of their own.
# Tests run with the build tree's state root, so they never touch a user's own
# registry or application data.
function(rmc_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RMC_TEST ON)
  # The filters of the cases split off; read when the build is generated, so
  # rmc_add_timeout_cases may come after this call.
  set(split_off "$<TARGET_PROPERTY:${name},RMC_TIMEOUT_CASES>")
  rmc_add_test_run(${name} ${name}
    ARGS "$<$<BOOL:${split_off}>:--gtest_filter=-$<JOIN:${split_off},:>>"
    ENV ${T_ENV})
endfunction()

# rmc_add_test_run(<name> <test target> [ARGS args...] [ENV VAR=value...])
# One more run of a test program, for example a subset of its tests in
# another environment (a window test at another scale factor). An entry whose
# filter selects no case (a case renamed, a filter mistyped) fails rather than
# passing with nothing run.
function(rmc_add_test_run name target)
  cmake_parse_arguments(T "" "" "ARGS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${target} ${T_ARGS} COMMAND_EXPAND_LISTS)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "RMC7300_ROOT=${RMC_STATE_ROOT};RMC7300_BUILD_DIR=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen;${T_ENV}"
    FAIL_REGULAR_EXPRESSION "Running 0 tests"
    TIMEOUT 300)
endfunction()

# rmc_add_timeout_cases(<test target> [OWN_STATE_ROOT] <gtest filter>...)
# Cases that wait seconds for real time-outs (a controller falling silent, a
# reply that never comes) leave the test's own entry: each filter becomes an
# entry <test target>:<filter> of its own, labelled "timeouts", so that
# ctest -j runs them beside the rest of the suite instead of one after the
# other in one process, and ctest -LE timeouts leaves them out. Each entry has
# the properties of the test's own entry (environment, time-out, labels,
# resource locks); call this after they are set.
# OWN_STATE_ROOT: each entry starts in a state root of its own. A program
# that links the control opens the machine-wide instrument mutex when it
# loads, below the state root it starts in; in the build tree's root every
# such test process would wait for the others' time-outs. Only for tests that
# take what they need from the build tree's state themselves
# (RMC7300_BUILD_DIR, as os/testing's ScopedStateRoot does).
function(rmc_add_timeout_cases target)
  cmake_parse_arguments(T "OWN_STATE_ROOT" "" "" ${ARGN})
  set(filters ${T_UNPARSED_ARGUMENTS})
  set_property(TARGET ${target} APPEND PROPERTY RMC_TIMEOUT_CASES ${filters})
  set(copied ENVIRONMENT TIMEOUT LABELS RESOURCE_LOCK PROCESSORS RUN_SERIAL FAIL_REGULAR_EXPRESSION)
  foreach(filter IN LISTS filters)
    set(entry ${target}:${filter})
    add_test(NAME ${entry} COMMAND ${target} --gtest_filter=${filter})
    foreach(property IN LISTS copied)
      get_test_property(${target} ${property} value)
      if(value)
        set_property(TEST ${entry} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    set_property(TEST ${entry} APPEND PROPERTY LABELS timeouts)
    if(T_OWN_STATE_ROOT)
      string(MAKE_C_IDENTIFIER "${entry}" folder)
      set(root ${CMAKE_BINARY_DIR}/test-roots/${folder})
      file(MAKE_DIRECTORY ${root})
      set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT RMC7300_ROOT=${root})
    endif()
  endforeach()
endfunction()

# rmc_register_com_server(<target>)
# Registers a COM server library into the build tree's registry each time it is
# linked, with the regsvr tool of the COM runtime.
function(rmc_register_com_server target)
  add_dependencies(${target} regsvr)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env RMC7300_ROOT=${RMC_STATE_ROOT} $<TARGET_FILE:regsvr> /s $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} into the build tree's registry"
    VERBATIM)
endfunction()

# ---- Version data of every program and library ----------------------------
# Each program and shared library carries a version resource: a section
# ".rmc_version" with the strings ProductName and FileVersion, which the About
# box of the utility programs reads from the file (wRmcCommon's CModuleVersion).
# Nobody has to ask for it: when the top-level directory has been read, every
# executable, shared library and module of the project that has none yet gets
# one (tests excepted), its product name and version taken from the table
# below, or the target's name and the project's version for a target the table
# does not list. A component that needs other data calls rmc_version_resource
# itself, or sets the target properties RMC_PRODUCT_NAME / RMC_FILE_VERSION.

# Deliverable name|product name|file version (empty: the project's version).
set(RMC_PRODUCTS
  "ZelBase|ZelBase Model and Configuration Database|1.1.0"
  "Rmc7300|Rmc7300 Driver Objects|1, 55, 0, 27"
  "Rmc7300Ui|Rmc7300 Driver Objects|1, 55, 0, 27"
  "Vandrel7300|Vandrel7300 IVI-COM Instrument Driver|"
  "vd7300|vd7300 IVI-C Instrument Driver|"
  "vd7300_32|vd7300 IVI-C Instrument Driver|"
  "wRmcCommon|RMC7300 Utilities Common Components|2.3.0"
  "wRmcCommonUi|RMC7300 Utilities Common Components|2.3.0"
  "Whirl|Whirl Busy Indicator Control|1.0.0"
  "WhirlUi|Whirl Busy Indicator Control|1.0.0"
  "Cellarix|Cellarix Control|1.0.0"
  "CellarixUi|Cellarix Control|1.0.0"
  "wRmcConf|RMC7300 Configuration Wizard|2.3.0"
  "wRmcCal|RMC7300 Calibration Program|2.3.0"
  "wRmcRecv|RMC7300 EEPROM Recovery Program|2.3.0"
  "wRmcNode|RMC7300 Node Address Checker|2.3.0"
  "rmc7300-sim|RMC7300 Controller Simulator|"
)

# rmc_version_resource(<target> PRODUCT_NAME <text> [FILE_VERSION <text>])
# Gives <target> its version resource now. FILE_VERSION defaults to the
# project's version.
function(rmc_version_resource target)
  cmake_parse_arguments(V "" "PRODUCT_NAME;FILE_VERSION" "" ${ARGN})
  if(NOT V_PRODUCT_NAME)
    message(FATAL_ERROR "rmc_version_resource(${target}): PRODUCT_NAME is required")
  endif()
  if(NOT V_FILE_VERSION)
    set(V_FILE_VERSION ${PROJECT_VERSION})
  endif()
  foreach(var V_PRODUCT_NAME V_FILE_VERSION)
    string(REPLACE "\\" "\\\\" ${var} "${${var}}")
    string(REPLACE "\"" "\\\"" ${var} "${${var}}")
  endforeach()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(source ${binary_dir}/${target}_version_resource.c)
  # Each string is its own literal, so a value that starts with a digit is not
  # taken into the preceding "\0" escape.
  file(CONFIGURE OUTPUT ${source} CONTENT
"/* Version resource of ${target}; generated by rmc_version_resource. */
__attribute__((section(\".rmc_version\"), used, aligned(1)))
static const char rmc_version_resource[] =
    \"ProductName\" \"\\0\" \"@V_PRODUCT_NAME@\" \"\\0\"
    \"FileVersion\" \"\\0\" \"@V_FILE_VERSION@\" \"\\0\";
" @ONLY)
  target_sources(${target} PRIVATE ${source})
  set_target_properties(${target} PROPERTIES RMC_VERSION_RESOURCE ON)
endfunction()

# The version resource a target gets when it has asked for none.
function(_rmc_default_version_resource target)
  get_target_property(product ${target} RMC_PRODUCT_NAME)
  get_target_property(version ${target} RMC_FILE_VERSION)
  foreach(entry IN LISTS RMC_PRODUCTS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    if(name STREQUAL target)
      list(GET fields 1 table_product)
      list(LENGTH fields count)
      if(count GREATER 2)
        list(GET fields 2 table_version)
      endif()
      break()
    endif()
  endforeach()
  if(NOT product)
    set(product "${table_product}")
  endif()
  if(NOT product)
    set(product "${target}")
  endif()
  if(NOT version)
    set(version "${table_version}")
  endif()
  rmc_version_resource(${target} PRODUCT_NAME "${product}" FILE_VERSION "${version}")
endfunction()

function(_rmc_version_resources_below dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(done ${target} RMC_VERSION_RESOURCE)
    get_target_property(test ${target} RMC_TEST)
    if(NOT done AND NOT test)
      _rmc_default_version_resource(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _rmc_version_resources_below(${subdir})
  endforeach()
endfunction()

function(_rmc_version_resources_everywhere)
  _rmc_version_resources_below(${CMAKE_SOURCE_DIR})
endfunction()

# Runs once the whole tree has been read, so targets of every component count.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} ID rmc_version_resources
  CALL _rmc_version_resources_everywhere)
