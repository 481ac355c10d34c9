# Helpers shared by every folder's CMakeLists.

if(WIN32 AND EXISTS /usr/src/googletest)
  # Cross-built from the sources Debian ships, so both trees use the same
  # version. On Windows itself GoogleTest comes from find_package below.
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(TESK_GTEST gtest)
  set(TESK_GTEST_MAIN gtest_main)
  set(TESK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
else()
  find_package(GTest REQUIRED)
  set(TESK_GTEST GTest::gtest)
  set(TESK_GTEST_MAIN GTest::gtest_main)
  if(WIN32)
    set(TESK_WINEPREFIX "")
  endif()
endif()

set(TESK_RESULTS ${CMAKE_BINARY_DIR}/results)
file(MAKE_DIRECTORY ${TESK_RESULTS})

# tesk_test(NAME SOURCES ... LIBS ... [NOMAIN]): one test program, one ctest
# entry; its GoogleTest results land in results/NAME.xml for the summary.
function(tesk_test name)
  cmake_parse_arguments(T "NOMAIN;GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NOMAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${TESK_GTEST})
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${TESK_GTEST_MAIN})
  endif()
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(xml "Z:${TESK_RESULTS}/${name}.xml")
  else()
    set(xml "${TESK_RESULTS}/${name}.xml")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${xml}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "WINEPREFIX=${TESK_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  endif()
endfunction()
