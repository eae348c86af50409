# Helpers shared by every folder's CMakeLists.txt.

# px_add_plugin(NAME <PXINV> DEF <file.def> SOURCES ... [RC <file.rc>] [LIBS ...] [TEST_ONLY])
# A plug-in: a 32-bit DLL named <NAME>.PXE in the build's bin folder, with
# the exports of its .def file, linked statically so that it needs no DLL of
# the toolchain at run time. TEST_ONLY: a plug-in the tests build for
# themselves, left out of the list of deliverables (PX_PLUGINS).
function(px_add_plugin)
    cmake_parse_arguments(P "TEST_ONLY" "NAME;DEF;RC" "SOURCES;LIBS" ${ARGN})
    set(sources ${P_SOURCES} ${P_DEF} ${PROJECT_SOURCE_DIR}/framework/plugin_exports.cpp)
    if(P_RC)
        list(APPEND sources ${P_RC})
    endif()
    add_library(${P_NAME} MODULE ${sources})
    set_target_properties(${P_NAME} PROPERTIES PREFIX "" SUFFIX ".PXE" OUTPUT_NAME ${P_NAME})
    target_compile_options(${P_NAME} PRIVATE -fno-exceptions -fno-rtti)
    target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} px_framework)
    target_link_options(${P_NAME} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--enable-stdcall-fixup -Wl,--dynamicbase -Wl,--nxcompat)
    if(NOT P_TEST_ONLY)
        set_property(GLOBAL APPEND PROPERTY PX_PLUGINS ${P_NAME})
    endif()
endfunction()

# px_add_test(NAME <name> SOURCES ... [LIBS ...] [TIMEOUT <s>])
# A GoogleTest program run by CTest as one test (under Wine in the Windows
# build). One process per program keeps Wine's start-up cost per program,
# not per case.
function(px_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(PX_WINDOWS)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} px_test_main GTest::gtest)
        target_link_options(${T_NAME} PRIVATE -static)
    else()
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
