# ccache as the compiler launcher when it is installed. JUCE's sources expand
# __DATE__ and __TIME__, so time macros must not defeat the cache, and a base
# directory lets a fresh clone in another folder hit the same entries.
find_program (BRINDLE_CCACHE ccache)

if (BRINDLE_CCACHE)
    set (brindle_ccache_launcher
        ${CMAKE_COMMAND} -E env
            CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
            CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
            ${BRINDLE_CCACHE})
    set (CMAKE_C_COMPILER_LAUNCHER ${brindle_ccache_launcher})
    set (CMAKE_CXX_COMPILER_LAUNCHER ${brindle_ccache_launcher})
    message (STATUS "Brindle: using ccache (${BRINDLE_CCACHE})")
endif()
