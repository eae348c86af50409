# px_write_wine_environment_header(<output>)
# The Wine environment is kept in one place, scripts/wine-environment.txt,
# which scripts/wine-env.sh reads as it stands; this makes it a C++ table
# (kWineVariables) at configure time, and again whenever the file changes.
function(px_write_wine_environment_header output)
    set(source ${PROJECT_SOURCE_DIR}/scripts/wine-environment.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    # One list item a line; a value's semicolons are kept aside meanwhile.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(PX_WINE_VARIABLES "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(\\??)=(.*)$")
            message(FATAL_ERROR "${source}: a line that is not NAME=VALUE: ${line}")
        endif()
        set(name ${CMAKE_MATCH_1})
        set(value "${CMAKE_MATCH_3}")
        if(CMAKE_MATCH_2)
            set(default true)
        else()
            set(default false)
        endif()
        string(REPLACE "<semicolon>" ";" value "${value}")
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        string(APPEND PX_WINE_VARIABLES "    {\"${name}\", \"${value}\", ${default}},\n")
    endforeach()
    # Written only when it changes, so that nothing is rebuilt for nothing.
    file(CONFIGURE OUTPUT ${output} CONTENT [[
// Made by CMake from scripts/wine-environment.txt, where the Wine
// environment is kept: change it there.
#pragma once

struct WineVariable {
    const char* name;
    const char* value;
    bool isDefault;  // NAME?=VALUE: a value the caller's environment has stays
};

const WineVariable kWineVariables[] = {
@PX_WINE_VARIABLES@};
]] @ONLY)
endfunction()
