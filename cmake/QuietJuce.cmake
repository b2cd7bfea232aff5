# JUCE's own translation units (its modules and the format wrappers) compile
# without warnings shown: GCC 12 finds dozens in JUCE's headers that are not
# ours to fix and would bury ours. Our code includes JUCE as system headers.
function(nimbra_quiet_juce_sources)
    get_target_property(module_path juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB juce_sources "${module_path}/juce_*/*.cpp" "${module_path}/juce_*/*.mm")
    set_source_files_properties(${juce_sources} PROPERTIES COMPILE_OPTIONS "-w")
endfunction()
