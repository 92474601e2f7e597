# Every translation unit of this build, generated ones included, parsed for
# Windows by a MinGW-w64 cross compiler against the same Qt headers, with the
# project's warnings as errors: a POSIX-only call or a broken Q_OS_WIN branch
# fails it. Linux hosts only; the sanitizer build compiles the same sources.
if(NOT CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" OR WIN32 OR RUVANTA_SANITIZE)
    return()
endif()

# A missing compiler fails the test with a message rather than hiding it.
find_program(RUVANTA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
set(windows_compiler x86_64-w64-mingw32-g++-posix)
if(RUVANTA_MINGW_CXX)
    set(windows_compiler ${RUVANTA_MINGW_CXX})
endif()
if(CMAKE_GENERATOR MATCHES "Ninja")
    set(windows_ninja ${CMAKE_MAKE_PROGRAM})
else()
    find_program(windows_ninja NAMES ninja ninja-build REQUIRED)
endif()
get_property(linux_only GLOBAL PROPERTY RUVANTA_LINUX_ONLY_TARGETS)
set(windows_skips "")
foreach(target IN LISTS linux_only)
    list(APPEND windows_skips --skip-target ${target})
endforeach()
cmake_host_system_information(RESULT windows_jobs QUERY NUMBER_OF_LOGICAL_CORES)

add_test(NAME tst_windows_parse
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/parse_for_windows.py --build-dir ${CMAKE_BINARY_DIR}
            --compiler ${windows_compiler} --ninja ${windows_ninja} --jobs ${windows_jobs} ${windows_skips})
# It uses every core itself; a cold run parses some 150 units. COST (about its
# seconds on two cores) keeps it among the first: started late, it would wait
# until both cores are free at once.
set_tests_properties(tst_windows_parse PROPERTIES LABELS windows TIMEOUT 1500 PROCESSORS ${windows_jobs} COST 150)
