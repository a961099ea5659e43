# Helpers shared by every component's CMakeLists.

# rmc_add_test(<target> SOURCES ... [LIBS ...] [ENV VAR=value ...])
# One CTest entry per test binary. Tests run with the build tree's state root,
# so they never touch a user's own registry or application data.
function(rmc_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "RMC7300_ROOT=${RMC_STATE_ROOT};RMC7300_BUILD_DIR=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen;${T_ENV}"
    TIMEOUT 300)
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
