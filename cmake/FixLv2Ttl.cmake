# Corrects what JUCE 7.0.5 writes into the LV2 bundle's data, after it wrote it:
#  - the "mode" choice's scale points carry normalised values (0, 0.25 ... 1)
#    where its range is the choice index 0-4: they become 0, 1, 2 ...;
#  - the plug-in is only an lv2:Plugin: it is also an lv2:LimiterPlugin, which
#    hosts use to file it;
#  - the one unnamed program becomes a preset with an empty name: it goes.
# Running it again changes nothing. Usage: cmake -DBUNDLE=<folder.lv2> -P FixLv2Ttl.cmake

if(NOT BUNDLE)
    message(FATAL_ERROR "BUNDLE is not set")
endif()

function(write_if_changed file content original)
    if(NOT content STREQUAL original)
        file(WRITE "${file}" "${content}")
    endif()
endfunction()

function(add_limiter_class text result)
    if(NOT text MATCHES "lv2:LimiterPlugin")
        string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:LimiterPlugin ;" text "${text}")
    endif()
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

# dsp.ttl: the mode's scale points, numbered in the order they are listed.
set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" original)
set(text "${original}")
string(FIND "${text}" "plug:mode\n" modeStart)
if(modeStart GREATER -1)
    string(SUBSTRING "${text}" ${modeStart} -1 fromMode)
    string(FIND "${fromMode}" "] .\n" modeLength)
    math(EXPR modeLength "${modeLength} + 4")
    string(SUBSTRING "${fromMode}" 0 ${modeLength} block)
    string(SUBSTRING "${fromMode}" ${modeLength} -1 afterMode)
    string(SUBSTRING "${text}" 0 ${modeStart} beforeMode)

    set(numbered "")
    set(index 0)
    string(FIND "${block}" "rdf:value " at)
    while(at GREATER -1)
        string(SUBSTRING "${block}" 0 ${at} head)
        string(SUBSTRING "${block}" ${at} -1 rest)
        string(FIND "${rest}" " ;" valueEnd)
        string(SUBSTRING "${rest}" ${valueEnd} -1 block)
        string(APPEND numbered "${head}rdf:value ${index}")
        math(EXPR index "${index} + 1")
        string(FIND "${block}" "rdf:value " at)
    endwhile()
    string(APPEND numbered "${block}")
    set(text "${beforeMode}${numbered}${afterMode}")
endif()
add_limiter_class("${text}" text)
write_if_changed("${dsp}" "${text}" "${original}")

# manifest.ttl: the class, and the preset without a name.
set(manifest "${BUNDLE}/manifest.ttl")
file(READ "${manifest}" original)
add_limiter_class("${original}" text)
string(REGEX REPLACE "<[^>\n]*:preset[0-9]+>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]*> ;\n\trdfs:label \"\" ;\n[^\n]*\n\n?" "" text "${text}")
write_if_changed("${manifest}" "${text}" "${original}")
