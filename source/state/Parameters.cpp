/*
 * Defines the plug-in's parameters once and builds the JUCE layout from them.
 * createParameterLayout() turns each row of ranges() into a float parameter, then adds the two
 * switches and the mode choice, in the same order as allIDs(). The tables are built on first use
 * and shared by reference from then on.
 */
#include "state/Parameters.h"

namespace Parameters
{
    // Saved states find their values by these IDs, so changing one orphans the value stored under
    // it.
    const juce::String gainID      { "gain" };
    const juce::String ceilingID   { "ceiling" };
    const juce::String releaseID   { "release" };
    const juce::String attackID    { "attack" };
    const juce::String lookaheadID { "lookahead" };
    const juce::String airID       { "air" };
    const juce::String truePeakID  { "truePeak" };
    const juce::String modeID      { "mode" };

    const juce::String gainName      { "Gain" };
    const juce::String ceilingName   { "Ceiling" };
    const juce::String releaseName   { "Release" };
    const juce::String attackName    { "Attack" };
    const juce::String lookaheadName { "Lookahead" };
    const juce::String airName       { "Air" };
    const juce::String truePeakName  { "True Peak" };
    const juce::String modeName      { "Mode" };

    namespace
    {
        constexpr int kVersionHint = 1;

        std::unique_ptr<juce::RangedAudioParameter> makeFloat (const Range& range)
        {
            // The final 1.0f is the skew, which keeps the control linear: with -24 to 24 dB, a
            // gain of 0 dB sits at normalised 0.5.
            return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { range.id, kVersionHint }, range.name,
                                                                juce::NormalisableRange<float> { range.min, range.max, kStep, 1.0f },
                                                                range.defaultValue,
                                                                juce::AudioParameterFloatAttributes().withLabel (range.unit));
        }

        std::unique_ptr<juce::RangedAudioParameter> makeBool (const juce::String& id, const juce::String& name, bool defaultValue)
        {
            return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, kVersionHint }, name, defaultValue);
        }
    }

    const std::array<Range, kNumRanges>& ranges()
    {
        // Rows hold references to the strings above, which must be constructed before the first
        // call. The lookahead maximum matches the processor's kMaxLookaheadMs, which caps the
        // limiters' lookahead, so raising it here alone gains nothing.
        static const std::array<Range, kNumRanges> table { {
            { gainID,      gainName,      -24.0f, 24.0f,  0.0f,   "dB" },
            { ceilingID,   ceilingName,   -24.0f, 0.0f,   -0.1f,  "dBTP" },
            { releaseID,   releaseName,   1.0f,   100.0f, 100.0f, "%" },
            { attackID,    attackName,    1.0f,   100.0f, 100.0f, "%" },
            { lookaheadID, lookaheadName, 2.0f,   20.0f,  5.0f,   "ms" },
        } };
        return table;
    }

    const juce::StringArray& modeNames()
    {
        // The parameter's value is the position in this list, so reordering the names changes what
        // presets and saved states select.
        static const juce::StringArray names { "Modern", "Classic", "Warm", "Punch", "Loud" };
        jassert (names.size() == kNumModes);
        return names;
    }

    const juce::StringArray& allIDs()
    {
        // The processor registers its listener from this list; a parameter left out would not
        // reach parameterChanged() when it moves.
        static const juce::StringArray ids { gainID, ceilingID, releaseID, attackID,
                                             lookaheadID, airID, truePeakID, modeID };
        return ids;
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (const auto& range : ranges())
            layout.add (makeFloat (range));
        layout.add (makeBool (airID, airName, kAirDefault));
        layout.add (makeBool (truePeakID, truePeakName, kTruePeakDefault));
        // The last argument is the default index, 0, which selects "Modern".
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { modeID, kVersionHint }, modeName, modeNames(), 0));
        return layout;
    }
}
