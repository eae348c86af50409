# Helpers shared by every folder's CMakeLists.txt.

# px_convert_to_cp932(<source> <output>)
# A file kept in UTF-8 turned into code page 932 at build time, for what
# reads code page 932 bytes: the resource scripts (windres) and the texts
# the plug-ins hand to Windows' ANSI functions (framework/texts.utf8.h).
function(px_convert_to_cp932 source output)
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(folder ${output} DIRECTORY)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND iconv -f UTF-8 -t CP932 -o ${output} ${source}
        DEPENDS ${source}
        COMMENT "Converting ${name} to code page 932" VERBATIM)
    set_source_files_properties(${output} PROPERTIES GENERATED TRUE)
endfunction()

# px_add_plugin(NAME <PXINV> DEF <file.def> SOURCES ... [RC <file.rc>] [LIBS ...] [TEST_ONLY])
# A plug-in: a 32-bit DLL named <NAME>.PXE in the build's bin folder, with
# the exports of its .def file, linked statically so that it needs no DLL of
# the toolchain at run time. RC: its resource script, in UTF-8 with
# #pragma code_page(932), compiled as code page 932. TEST_ONLY: a plug-in
# built for the tests, not listed among the deliverables (PX_PLUGINS).
function(px_add_plugin)
    cmake_parse_arguments(P "TEST_ONLY" "NAME;DEF;RC" "SOURCES;LIBS" ${ARGN})
    set(sources ${P_SOURCES} ${P_DEF} ${PROJECT_SOURCE_DIR}/framework/plugin_exports.cpp)
    if(P_RC)
        # The script is kept in UTF-8; windres reads it as code page 932
        # (its #pragma code_page(932)), so it is converted first. Headers
        # it includes are found in the plug-in's folder.
        get_filename_component(rc_name ${P_RC} NAME)
        set(rc_932 ${CMAKE_CURRENT_BINARY_DIR}/cp932/${rc_name})
        px_convert_to_cp932(${P_RC} ${rc_932})
        list(APPEND sources ${rc_932})
    endif()
    add_library(${P_NAME} MODULE ${sources})
    if(P_RC)
        target_include_directories(${P_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        target_compile_options(${P_NAME} PRIVATE $<$<COMPILE_LANGUAGE:RC>:--codepage=932>)
    endif()
    set_target_properties(${P_NAME} PROPERTIES PREFIX "" SUFFIX ".PXE" OUTPUT_NAME ${P_NAME})
    target_compile_options(${P_NAME} PRIVATE -fno-exceptions -fno-rtti)
    target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} px_framework)
    target_link_options(${P_NAME} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--enable-stdcall-fixup -Wl,--dynamicbase -Wl,--nxcompat
                        -s)  # shipped without the runtime's debug sections
    if(NOT P_TEST_ONLY)
        set_property(GLOBAL APPEND PROPERTY PX_PLUGINS ${P_NAME})
        # The deliverables alone, in one folder a user can copy from; the
        # tests load the same file from bin, beside themselves.
        add_custom_command(TARGET ${P_NAME} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/plug-ins
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${P_NAME}> ${CMAKE_BINARY_DIR}/plug-ins/)
    endif()
endfunction()

# px_add_test(NAME <name> SOURCES ... [LIBS ...] [PLUGINS ...] [TIMEOUT <s>])
# A GoogleTest program run by CTest as one test (under Wine in the Windows
# build). One process per program keeps Wine's start-up cost per program,
# not per case. PLUGINS: the plug-in targets it loads, built before it and
# given to it as "--plugin-file $<TARGET_FILE:...>" (host/test_plugins.h).
function(px_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;PLUGINS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(PX_WINDOWS)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} px_test_main GTest::gtest)
        target_link_options(${T_NAME} PRIVATE -static)
    else()
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    set(plugin_files)
    foreach(plugin ${T_PLUGINS})
        list(APPEND plugin_files --plugin-file $<TARGET_FILE:${plugin}>)
    endforeach()
    if(T_PLUGINS)
        add_dependencies(${T_NAME} ${T_PLUGINS})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no ${plugin_files})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Fuzzing needs clang's libFuzzer: only the native build with PX_FUZZ.
if(NOT PX_WINDOWS AND PX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(PX_FUZZ_ENABLED TRUE)
else()
    set(PX_FUZZ_ENABLED FALSE)
    if(PX_FUZZ AND NOT PX_WINDOWS)
        message(WARNING "PX_FUZZ needs clang; the fuzzers are not built")
    endif()
endif()

# px_instrument_for_fuzzing(<library>)
# A library that fuzzers exercise gets libFuzzer's coverage instrumentation
# in a fuzzing build, so that the fuzzers are guided by its branches.
# (The sanitizer runtimes supply the hooks to the other programs that link it.)
function(px_instrument_for_fuzzing target)
    if(PX_FUZZ_ENABLED)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# px_add_fuzzer(NAME <name> SOURCES ... [LIBS ...] SECONDS <n> [CORPUS <dir>] [OPTIONS ...])
# A libFuzzer target: SOURCES define LLVMFuzzerTestOneInput.
#  - In a fuzzing build, <name> is the fuzzer and the CTest test <name>
#    fuzzes for SECONDS seconds from the committed corpus (new inputs go
#    to the build folder, never into the source tree), with libFuzzer's
#    OPTIONS (-timeout=10, -rss_limit_mb=...); any crash or sanitizer
#    report fails it and leaves the input in the build folder.
#  - In every build, <name>_corpus runs each input of CORPUS once through a
#    plain main (tests/support/fuzz_corpus_main.cpp): the corpus is a
#    regression test natively and, in the Windows build, under Wine.
function(px_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;SECONDS;CORPUS" "SOURCES;LIBS;OPTIONS" ${ARGN})
    if(NOT F_SECONDS)
        message(FATAL_ERROR "px_add_fuzzer(${F_NAME}): SECONDS is required")
    endif()
    if(F_CORPUS)
        get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
    endif()

    add_executable(${F_NAME}_corpus ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_corpus_main.cpp)
    target_link_libraries(${F_NAME}_corpus PRIVATE ${F_LIBS})
    if(PX_WINDOWS)
        target_link_options(${F_NAME}_corpus PRIVATE -static)
    endif()
    if(F_CORPUS)
        add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_corpus ${corpus})
        set_tests_properties(${F_NAME}_corpus PROPERTIES TIMEOUT 300)
    endif()

    if(PX_FUZZ_ENABLED)
        add_executable(${F_NAME} ${F_SOURCES})
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
        set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-work)
        file(MAKE_DIRECTORY ${work})
        add_test(NAME ${F_NAME}
                 COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -print_final_stats=1 ${F_OPTIONS}
                         -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}- ${work} ${corpus}
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        math(EXPR limit "${F_SECONDS} + 120")
        set_tests_properties(${F_NAME} PROPERTIES TIMEOUT ${limit})
    endif()
endfunction()
