# Test helpers shared by every tests/ folder.
#
# corvane_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [QT] [TIMEOUT s])
#   One test binary = one CTest test. QT links the QApplication-based main.
#   Labels let a quick subset run while developing: ctest -L unit.
#
# corvane_add_fuzz_target(<name> SOURCES ... [LIBS ...] [CORPUS dir] [APP_LIBRARY])
#   The source defines LLVMFuzzerTestOneInput. With -DCORVANE_FUZZ=ON (clang)
#   it builds a real libFuzzer binary; otherwise it links the replay driver,
#   which runs the stored corpus plus a fixed number of seeded mutations, and
#   CTest runs that as a smoke test.
#   The fuzz build's target corvane_fuzz_step builds every fuzz target except
#   those marked APP_LIBRARY (they need the application's or the WebRTC
#   layer's Qt libraries, whose clang build would double the test command's
#   time), and lists them with their corpora in fuzz_step.txt, which
#   scripts/fuzz.sh runs for a bounded time each.

# Sanitizer builds run several times slower: every test's time limit, and the
# waits of the test helpers (through CORVANE_TEST_SLOWDOWN), grow with them.
if(CORVANE_SANITIZE MATCHES "thread")
    set(CORVANE_TEST_SLOWDOWN 4)
elseif(CORVANE_SANITIZE)
    set(CORVANE_TEST_SLOWDOWN 2)
else()
    set(CORVANE_TEST_SLOWDOWN 1)
endif()

if(CORVANE_FUZZ)
    add_custom_target(corvane_fuzz_step)
    set(CORVANE_FUZZ_STEP_LIST "${CMAKE_BINARY_DIR}/fuzz_step.txt")
    file(WRITE "${CORVANE_FUZZ_STEP_LIST}" "")
endif()

function(corvane_add_gtest name)
    cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_QT)
        target_link_libraries(${name} PRIVATE corvane_qt_test_main ${T_LIBS})
    else()
        target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main ${T_LIBS})
    endif()
    corvane_target_defaults(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${CORVANE_TEST_SLOWDOWN}")
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "CORVANE_TEST_SLOWDOWN=${CORVANE_TEST_SLOWDOWN}")
endfunction()

function(corvane_add_fuzz_target name)
    cmake_parse_arguments(F "APP_LIBRARY" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    corvane_target_defaults(${name})
    if(F_CORPUS)
        set(_corpus "${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}")
    else()
        set(_corpus "")
    endif()
    if(CORVANE_FUZZ)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        if(NOT F_APP_LIBRARY)
            add_dependencies(corvane_fuzz_step ${name})
            file(APPEND "${CORVANE_FUZZ_STEP_LIST}" "${name}\t${CMAKE_CURRENT_BINARY_DIR}/${name}\t${_corpus}\n")
        endif()
    else()
        target_link_libraries(${name} PRIVATE corvane_fuzz_replay_main)
        add_test(NAME ${name} COMMAND ${name} ${_corpus})
        set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
    endif()
endfunction()
