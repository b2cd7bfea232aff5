/*
 * Repairs a stored tree in place, in passes whose order matters: entries without a finite value
 * are dropped before the search for missing parameters, so a corrupt entry ends up replaced by the
 * current value.
 */
#include "state/StoredTree.h"

#include "state/Parameters.h"
#include "state/StoredNumbers.h"

#include <cmath>

namespace storedtree
{
    void keepCurrentValuesWhereMissing (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state)
    {
        // A ValueTree is a handle to shared data, so editing the loop's copy edits the tree.
        for (auto child : tree)
            if (child.hasType (mappingsType))
                child.removeProperty (idProperty, nullptr);

        // Counting down keeps the indices still to be visited valid when a child is removed.
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            auto child = tree.getChild (i);
            if (! child.hasProperty (idProperty))
                continue;
            const auto value = storednumbers::toDouble (child.getProperty (valueProperty));
            if (value && std::isfinite (*value))
                child.setProperty (valueProperty, *value, nullptr);
            else
                tree.removeChild (i, nullptr);
        }

        for (const auto& id : Parameters::allIDs())
            if (! tree.getChildWithProperty (idProperty, id).isValid())
                tree.appendChild (juce::ValueTree (paramType, { { idProperty, id }, { valueProperty, state.getRawParameterValue (id)->load() } }), nullptr);
    }
}
