# Tests, benchmarks and tools link the plug-in's shared-code library instead of
# compiling JUCE a second time. They take its include directories and its
# compile definitions, minus the ones that only the plug-in wrapper may see.
function (brindle_use_shared_code target)
    target_link_libraries (${target} PRIVATE Brindle)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:Brindle,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE
        "$<FILTER:$<TARGET_PROPERTY:Brindle,COMPILE_DEFINITIONS>,EXCLUDE,^(JucePlugin_Build_|JUCE_SHARED_CODE)>")
endfunction()
