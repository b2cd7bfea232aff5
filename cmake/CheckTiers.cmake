# Fails on an include that points up a tier. Every header of ours is included
# as "tier/Name.h" from the source root; a tier may include its own headers and
# those of the tiers below it:
#   dsp        nothing else, and no JUCE
#   air        dsp
#   state      dsp
#   processor  dsp, air, state
#   editor     everything below
# Usage: cmake -DROOT=<source folder> -P CheckTiers.cmake
cmake_minimum_required(VERSION 3.22)
set(allowed_dsp dsp)
set(allowed_air dsp air)
set(allowed_state dsp state)
set(allowed_processor dsp air state processor)
set(allowed_editor dsp air state processor editor)

file(GLOB_RECURSE files "${ROOT}/*.h" "${ROOT}/*.cpp")
set(faults)
foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    string(REGEX MATCH "^[^/]+" tier "${relative}")
    if(NOT DEFINED allowed_${tier})
        list(APPEND faults "${relative}: not in a tier's folder")
        continue()
    endif()
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(header "${CMAKE_MATCH_1}")
            if(NOT header MATCHES "^([a-z]+)/[A-Za-z0-9_]+\\.h$")
                list(APPEND faults "${relative}: \"${header}\" is not included as \"tier/Name.h\"")
            elseif(NOT CMAKE_MATCH_1 IN_LIST allowed_${tier})
                list(APPEND faults "${relative}: includes \"${header}\", above the ${tier} tier")
            endif()
        elseif(tier STREQUAL "dsp" AND line MATCHES "<juce_")
            list(APPEND faults "${relative}: includes JUCE, which the dsp tier must not")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " report)
    message(FATAL_ERROR "Includes against the tiers:\n  ${report}")
endif()
