#include "SafeXml.h"

#include "WellFormedUtf8.h"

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
            || ! isWellFormedUtf8 (text, numBytes) || hasInstructionInsideElements ({ text, numBytes }))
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
