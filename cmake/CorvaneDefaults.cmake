# Project-wide build defaults and helpers.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

set(CORVANE_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, 'address,undefined' or 'thread'")
if(CORVANE_SANITIZE)
    add_compile_options(-fsanitize=${CORVANE_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${CORVANE_SANITIZE})
    if(CORVANE_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# The fuzz preset (clang) instruments everything it builds for libFuzzer's
# coverage and for ASan/UBSan; only the fuzz targets link libFuzzer itself.
option(CORVANE_FUZZ "Build fuzz targets with libFuzzer (needs clang)" OFF)
if(CORVANE_FUZZ)
    # Clang 14 cannot emit UBSan's indirect-call check ("function") in
    # coroutines together with the coverage and address instrumentation.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Strict warnings on our own code only (third-party headers come in as SYSTEM).
function(corvane_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# Adds every direct subfolder of the current source folder that has a
# CMakeLists.txt, in name order. Folders shared by several components
# (platform/, plugin/, bench/, tests/*) use this so each component owns its
# own subfolder.
macro(corvane_add_subdirectories)
    file(GLOB _corvane_subdirs LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT _corvane_subdirs)
    foreach(_corvane_dir IN LISTS _corvane_subdirs)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${_corvane_dir}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_corvane_dir}/CMakeLists.txt")
            add_subdirectory(${_corvane_dir})
        endif()
    endforeach()
endmacro()
