# JUCE 7.0.5's VST3 wrapper, compiled into the module, with one change to how it reads a
# state chunk a host hands back (JuceVST3Component::setStateInformation).
#
# JUCE puts its private data after the plug-in's state: eight zero bytes, the private block,
# the block's length as 8 bytes and the text "JUCEPrivateData". Upstream takes that length
# from the chunk as it is: a damaged or hostile chunk whose length is too large or wraps
# makes it read far outside the chunk (the host crashes), and one a little off cuts the
# plug-in's state short (its settings are silently not applied). It also compares the last
# bytes as UTF-8 text, which reads past the chunk's end when they are not UTF-8.
#
# Here the text is compared as bytes, and the length is used only where exactly the block
# this JUCE writes lies there (the bypass value as a ValueTree, eight zero bytes before it),
# so the private data is never parsed from anything else. A damaged trailer is ignored and
# the plug-in gets every byte before it: its own state (AudioProcessor::copyXmlToBinary)
# carries its length.
#
# The upstream text and its replacement are below. Configuring stops when the upstream text
# is not found (another JUCE version), so the change is never lost without notice.

set (brindle_vst3_wrapper_upstream_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set (brindle_vst3_wrapper_dir "${CMAKE_BINARY_DIR}/juce-vst3-wrapper/juce_audio_plugin_client")

set (brindle_vst3_wrapper_upstream_trailer [=[
            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
]=])

set (brindle_vst3_wrapper_patched_trailer [=[
            // Brindle: the trailer's text compared as bytes, which need not be UTF-8.
            if (std::memcmp (buffer + size - jucePrivDataIdentifierSize, kJucePrivateDataIdentifier,
                             jucePrivDataIdentifierSize) == 0)
]=])

set (brindle_vst3_wrapper_upstream_length [=[
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
]=])

set (brindle_vst3_wrapper_patched_length [=[
                // Brindle: the length is used only where the block it names is one this
                // JUCE wrote. A damaged trailer is ignored: the plug-in's state, which
                // carries its own length, is somewhere in the bytes before it.
                const auto bytesBeforeTrailer = size - jucePrivDataIdentifierSize - sizeof (uint64);

                if (isJucePrivateDataBlock (buffer, bytesBeforeTrailer, privateDataSize))
                {
                    size = bytesBeforeTrailer - privateDataSize;

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
                else
                {
                    size = bytesBeforeTrailer;
                }
]=])

set (brindle_vst3_wrapper_upstream_function [=[
    void setStateInformation (const void* data, int sizeAsInt)
    {
]=])

set (brindle_vst3_wrapper_patched_function [=[
    // Brindle: true when the `privateDataSize` bytes that end `bytesBeforeTrailer` bytes into
    // `chunk` are exactly a block writeJucePrivateStateInformation writes (or none), with the
    // eight zero bytes getStateInformation puts before it. Nothing else is ever parsed.
    static bool isJucePrivateDataBlock (const char* chunk, uint64 bytesBeforeTrailer, uint64 privateDataSize)
    {
        if (privateDataSize > bytesBeforeTrailer || bytesBeforeTrailer - privateDataSize < sizeof (uint64))
            return false;

        const auto* block = chunk + (bytesBeforeTrailer - privateDataSize);

        for (auto* zero = block - sizeof (uint64); zero < block; ++zero)
            if (*zero != 0)
                return false;

        if (privateDataSize == 0)
            return true;

        for (const auto bypassed : { false, true })
        {
            MemoryOutputStream written;
            ValueTree privateData (kJucePrivateDataIdentifier);
            privateData.setProperty ("Bypass", var (bypassed), nullptr);
            privateData.writeToStream (written);

            if (written.getDataSize() == privateDataSize && std::memcmp (written.getData(), block, (size_t) privateDataSize) == 0)
                return true;
        }

        return false;
    }

    void setStateInformation (const void* data, int sizeAsInt)
    {
]=])

file (READ "${brindle_vst3_wrapper_upstream_dir}/VST3/juce_VST3_Wrapper.cpp" brindle_vst3_wrapper)
string (REPLACE "\r\n" "\n" brindle_vst3_wrapper "${brindle_vst3_wrapper}")

foreach (part trailer length function)
    string (FIND "${brindle_vst3_wrapper}" "${brindle_vst3_wrapper_upstream_${part}}" brindle_found)

    if (brindle_found EQUAL -1)
        message (FATAL_ERROR "The VST3 wrapper in ${brindle_vst3_wrapper_upstream_dir} is not JUCE 7.0.5's: "
                             "cmake/Vst3WrapperPatch.cmake no longer applies")
    endif()

    string (REPLACE "${brindle_vst3_wrapper_upstream_${part}}" "${brindle_vst3_wrapper_patched_${part}}"
            brindle_vst3_wrapper "${brindle_vst3_wrapper}")
endforeach()

# Written through a copy, so an unchanged wrapper keeps its time stamp and is not rebuilt.
file (WRITE "${CMAKE_BINARY_DIR}/juce-vst3-wrapper/juce_VST3_Wrapper.cpp.new" "${brindle_vst3_wrapper}")
configure_file ("${CMAKE_BINARY_DIR}/juce-vst3-wrapper/juce_VST3_Wrapper.cpp.new"
                "${brindle_vst3_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp" COPYONLY)
configure_file ("${brindle_vst3_wrapper_upstream_dir}/juce_audio_plugin_client_VST3.cpp"
                "${brindle_vst3_wrapper_dir}/juce_audio_plugin_client_VST3.cpp" COPYONLY)

# The wrapper includes its helpers as "../utility/...".
file (CREATE_LINK "${brindle_vst3_wrapper_upstream_dir}/utility" "${brindle_vst3_wrapper_dir}/utility" SYMBOLIC)

# The module's wrapper source is the patched copy, built without warnings as JUCE's own are.
get_target_property (brindle_vst3_wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list (TRANSFORM brindle_vst3_wrapper_sources REPLACE "^.*/juce_audio_plugin_client_VST3\\.cpp$"
      "${brindle_vst3_wrapper_dir}/juce_audio_plugin_client_VST3.cpp")
set_target_properties (juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${brindle_vst3_wrapper_sources}")
set_source_files_properties ("${brindle_vst3_wrapper_dir}/juce_audio_plugin_client_VST3.cpp" PROPERTIES COMPILE_OPTIONS -w)
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
              "${brindle_vst3_wrapper_upstream_dir}/VST3/juce_VST3_Wrapper.cpp")
