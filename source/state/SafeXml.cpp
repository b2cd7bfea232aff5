#include "state/SafeXml.h"

#include "state/WellFormedUtf8.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

namespace safexml
{
    namespace
    {
        constexpr juce::uint32 kStateMagic = 0x21324356; // "VC2!"

        // Whether a processing instruction ("<?") follows the start of the root element.
        bool hasInstructionInsideElements (std::string_view text)
        {
            size_t root = 0;
            while ((root = text.find ('<', root)) != std::string_view::npos
                   && root + 1 < text.size() && (text[root + 1] == '?' || text[root + 1] == '!'))
                ++root;
            return root != std::string_view::npos && text.find ("<?", root) != std::string_view::npos;
        }

        // Whether an ampersand begins anything but a complete reference: a name
        // or a number closed by ';'. JUCE's parser steps past the end of the
        // text on a hexadecimal reference that the text ends in.
        bool hasIncompleteReference (std::string_view text)
        {
            const auto isDecimal = [] (char c) { return c >= '0' && c <= '9'; };
            const auto isHex = [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
            const auto isName = [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            for (size_t at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
            {
                size_t i = at + 1;
                bool (*accepted) (char) = isName;
                if (i < text.size() && text[i] == '#')
                {
                    ++i;
                    accepted = isDecimal;
                    if (i < text.size() && (text[i] == 'x' || text[i] == 'X'))
                    {
                        ++i;
                        accepted = isHex;
                    }
                }
                const size_t first = i;
                while (i < text.size() && accepted (text[i]))
                    ++i;
                if (i == first || i >= text.size() || text[i] != ';')
                    return true;
            }
            return false;
        }

        // XML allows each attribute once per element; JUCE's parser keeps every
        // copy, and the first and the last then disagree on the value. The names
        // are sorted rather than compared pairwise: an element may hold thousands.
        bool hasRepeatedAttribute (const juce::XmlElement& element)
        {
            std::vector<juce::String> names;
            const int count = element.getNumAttributes();
            names.reserve (static_cast<size_t> (count));
            for (int i = 0; i < count; ++i)
                names.push_back (element.getAttributeName (i));
            std::sort (names.begin(), names.end());
            if (std::adjacent_find (names.begin(), names.end()) != names.end())
                return true;
            for (const auto* child : element.getChildIterator())
                if (hasRepeatedAttribute (*child))
                    return true;
            return false;
        }
    }

    std::unique_ptr<juce::XmlElement> parse (const void* utf8, size_t numBytes)
    {
        const auto* text = static_cast<const char*> (utf8);
        if (numBytes == 0 || numBytes > static_cast<size_t> (std::numeric_limits<int>::max())
            || ! isWellFormedUtf8 (text, numBytes) || hasInstructionInsideElements ({ text, numBytes })
            || hasIncompleteReference ({ text, numBytes }))
            return nullptr;
        auto xml = juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (numBytes)));
        if (xml != nullptr && hasRepeatedAttribute (*xml))
            return nullptr;
        return xml;
    }

    std::unique_ptr<juce::XmlElement> fromStateBlob (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return nullptr;
        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
            return nullptr;
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return nullptr;
        // A length beyond the data reads only the bytes present.
        return parse (bytes + 8, static_cast<size_t> (std::min (length, sizeInBytes - 8)));
    }
}
