# Warnings are for our own code. JUCE's module sources are third-party code that every
# target linking a juce::juce_* module compiles as part of itself; they build without
# warnings, so the log shows only ours and BRINDLE_WERROR judges only ours.

# JUCE's recommended warnings, plus -Werror with BRINDLE_WERROR. The shared-code library
# passes them on to everything that links it (tests, benchmarks, fuzzers); targets that
# compile JUCE themselves (the host tool) link them directly.
add_library (brindle_warning_flags INTERFACE)
target_link_libraries (brindle_warning_flags INTERFACE juce::juce_recommended_warning_flags)

if (BRINDLE_WERROR)
    target_compile_options (brindle_warning_flags INTERFACE -Werror)
endif()

file (GLOB brindle_juce_module_sources CONFIGURE_DEPENDS
    ${JUCE_MODULES_DIR}/*/*.cpp
    ${JUCE_MODULES_DIR}/*/*.mm)

# Compiles JUCE's module sources in the directory of `target` (and of every other target
# defined there) without warnings.
function (brindle_quiet_juce_sources target)
    set_source_files_properties (${brindle_juce_module_sources}
        TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS -w)
endfunction()
