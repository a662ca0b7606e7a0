# Test helpers shared by every tests/ folder.
#
# corvane_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [QT] [TIMEOUT s])
#   One test binary = one CTest test. QT links the QApplication-based main.
#   Labels let a quick subset run while developing: ctest -L unit.
#
# corvane_add_fuzz_target(<name> SOURCES ... [LIBS ...] [CORPUS dir])
#   The source defines LLVMFuzzerTestOneInput. With -DCORVANE_FUZZ=ON (clang)
#   it builds a real libFuzzer binary; otherwise it links the replay driver,
#   which runs the stored corpus plus a fixed number of seeded mutations, and
#   CTest runs that as a smoke test.

option(CORVANE_FUZZ "Build fuzz targets with libFuzzer (needs clang)" OFF)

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
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()

function(corvane_add_fuzz_target name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    corvane_target_defaults(${name})
    if(CORVANE_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    else()
        target_link_libraries(${name} PRIVATE corvane_fuzz_replay_main)
        if(F_CORPUS)
            set(_corpus "${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}")
        else()
            set(_corpus "")
        endif()
        add_test(NAME ${name} COMMAND ${name} ${_corpus})
        set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
    endif()
endfunction()
