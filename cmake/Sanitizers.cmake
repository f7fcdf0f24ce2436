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
