# BRINDLE_SANITIZE builds everything (JUCE included) with the given sanitizers,
# so the tests see instrumented code on both sides of every call.
if (BRINDLE_SANITIZE)
    set (brindle_sanitize_flags -fsanitize=${BRINDLE_SANITIZE} -fno-omit-frame-pointer -g)

    if (BRINDLE_SANITIZE MATCHES "undefined")
        list (APPEND brindle_sanitize_flags -fno-sanitize-recover=undefined)
    endif()

    add_compile_options (${brindle_sanitize_flags})
    add_link_options (-fsanitize=${BRINDLE_SANITIZE})
    add_compile_definitions (BRINDLE_SANITIZED=1)
    message (STATUS "Brindle: sanitizers ${BRINDLE_SANITIZE}")
endif()

# BRINDLE_FUZZ builds the libFuzzer targets (clang only); the code they reach is
# instrumented for coverage, so it is best combined with BRINDLE_SANITIZE=address,undefined.
option (BRINDLE_FUZZ "Build the libFuzzer targets (clang)" OFF)

if (BRINDLE_FUZZ)
    if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message (FATAL_ERROR "BRINDLE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
    endif()

    add_compile_options (-fsanitize=fuzzer-no-link)
endif()
