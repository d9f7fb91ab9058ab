# tv_subsystem(NAME DEPS dep... [LIBS lib...] [TEST_LIBS lib...])
# Builds every *.cpp of the calling folder (minus *_test.cpp and *_fuzz.cpp) into the static
# library tv_NAME (a main.cpp is left to the executable), and every *_test.cpp into the test program tv_NAME_tests registered with ctest.
# Subsystems only add files; nothing else needs to be listed.
set(TV_WARNINGS -Wall -Wextra)

function(tv_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;TEST_LIBS;TEST_LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|/main)\\.cpp$")
  add_library(tv_${name} STATIC ${sources})
  target_include_directories(tv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tv_${name} PRIVATE ${TV_WARNINGS})
  target_link_libraries(tv_${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  if(TV_TESTS AND tests)
    add_executable(tv_${name}_tests ${tests})
    target_compile_options(tv_${name}_tests PRIVATE ${TV_WARNINGS})
    target_link_libraries(tv_${name}_tests PRIVATE tv_${name} tv_testsupport ${ARG_TEST_LIBS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    if(TARGET tv_test_models)
      add_dependencies(tv_${name}_tests tv_test_models)
    endif()
    gtest_discover_tests(tv_${name}_tests
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      PROPERTIES LABELS ${name}
      DISCOVERY_TIMEOUT 60)
    # gtest_discover_tests flattens a list-valued LABELS property (only the first label would
    # survive), so the full label list is set by a script ctest reads after the discovered tests.
    if(ARG_TEST_LABELS)
      set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/tv_${name}_labels.cmake)
      file(WRITE ${labels_script}
        "if(DEFINED tv_${name}_tests_TESTS)\n"
        "  set_tests_properties(\${tv_${name}_tests_TESTS} PROPERTIES LABELS \"${name};${ARG_TEST_LABELS}\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
    endif()
  endif()
endfunction()
