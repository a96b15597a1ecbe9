# quorvel_unit_test(<name> SOURCES ... LIBS ... [LABELS ...])
#   A GoogleTest program of portable code. Natively it runs directly (with the
#   build's sanitizers); in the Windows build the same program runs under Wine,
#   so the portable modules are also checked with the MinGW runtime. Portable
#   tests link the fake of the Windows query layer.
function(quorvel_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_portable quorvel_fake_win GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  if(WIN32)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEPREFIX=${QUORVEL_WINEPREFIX};WINEDEBUG=-all")
  endif()
endfunction()

# quorvel_wine_test(<name> SOURCES ... LIBS ... [LABELS ...])
#   A GoogleTest program of the real Windows layer; exists only in the
#   Windows build and runs under Wine through CTest's emulator.
function(quorvel_wine_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_portable quorvel_win_system GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(labels wine ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${QUORVEL_WINEPREFIX};WINEDEBUG=-all")
endfunction()

# quorvel_lab_test(<name> SCRIPT <file> [LABELS ...])
#   A shell test that builds its own network namespaces through tests/lab
#   and runs Windows programs of this build inside them.
function(quorvel_lab_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "SCRIPT" "LABELS;ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND bash ${T_SCRIPT} ${T_ARGS})
  set(labels lab ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "QUORVEL_BUILD_DIR=${CMAKE_BINARY_DIR};QUORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUORVEL_TEMPLATE_PREFIX=${QUORVEL_WINEPREFIX}")
endfunction()
