#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// XML from outside (a host's state blob, a preset file). JUCE's parser walks
// past the end of text that is not valid UTF-8 (and keeps malformed sequences
// that its writer turns into text no parser takes), and loops forever on a
// processing instruction followed by text inside an element, so such text is
// refused here, as is XML that gives an attribute twice.
namespace safexml
{
    std::unique_ptr<juce::XmlElement> parse (const void* utf8, size_t numBytes);

    // The XML inside a state blob as the plug-in writes it (magic, length, text,
    // zero byte); null when the blob is not one.
    std::unique_ptr<juce::XmlElement> fromStateBlob (const void* data, int sizeInBytes);
}
