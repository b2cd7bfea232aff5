/*
 * Moves the parameter tree between memory and XML files. Loading passes the bytes through the
 * strict parser and a check of the root tag before the owner makes the tree live, so refused data
 * never reaches the state. Saving works on a copy of the tree.
 */
#include "state/PresetFile.h"

#include "state/SafeXml.h"
#include "state/StateOwner.h"
#include "state/StoredTree.h"

namespace PresetFile
{
    const juce::String extension { ".nmb" };

    bool load (StateOwner& owner, const juce::File& file)
    {
        if (! file.existsAsFile() || ! file.hasFileExtension (extension) || file.getSize() <= 0)
            return false;

        juce::MemoryBlock bytes;
        return file.loadFileAsData (bytes) && loadFromData (owner, bytes.getData(), bytes.getSize());
    }

    bool loadFromData (StateOwner& owner, const void* data, size_t numBytes)
    {
        const auto xml = safexml::parse (data, numBytes);
        // The root tag must match the type of the store's own tree, ignoring case; other
        // well-formed XML is refused here.
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (owner.getParameterStore().state.getType().toString()))
            return false;

        const auto tree = juce::ValueTree::fromXml (*xml);
        if (tree.isValid())
            owner.restoreParameterTree (tree);
        return true;
    }

    bool save (juce::AudioProcessorValueTreeState& state, const juce::File& file)
    {
        // Mappings belong to the instance, never to a preset.
        auto tree = state.copyState();
        // copyState returns a separate copy, so the live tree keeps its mappings; without such a
        // child nothing is removed.
        tree.removeChild (tree.getChildWithName (storedtree::mappingsType), nullptr);
        const auto xml = tree.createXml();

        // writeTo goes through a temporary file.
        return xml != nullptr && xml->writeTo (file);
    }
}
