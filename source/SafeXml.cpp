/*
 * Parses XML from memory, from a saved state blob or from a file. The last two only extract the
 * bytes and hand them to parse, and each function returns null for input it rejects.
 */
#include "SafeXml.h"

namespace safexml
{
    namespace
    {
        constexpr juce::uint32 kStateMagic = 0x21324356; // "VC2!"
    }

    std::unique_ptr<juce::XmlElement> parse (const void* utf8, size_t numBytes)
    {
        const auto* text = static_cast<const char*> (utf8);
        // Checked first because String::fromUTF8 expects valid UTF-8.
        if (numBytes == 0 || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (numBytes)))
            return nullptr;
        return juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (numBytes)));
    }

    // Expects a 4-byte magic, a 4-byte little-endian length, then the text. A 100-byte blob
    // claiming 500 parses 92.
    std::unique_ptr<juce::XmlElement> fromStateBlob (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return nullptr;
        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
            return nullptr;
        // Lengths of 0x80000000 and above turn negative here and are rejected below.
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return nullptr;
        // A length beyond the data reads only the bytes present.
        return parse (bytes + 8, static_cast<size_t> (std::min (length, sizeInBytes - 8)));
    }

    std::unique_ptr<juce::XmlElement> fromFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return nullptr;
        return parse (bytes.getData(), bytes.getSize());
    }
}
