#include "state/Parameters.h"

namespace Parameters
{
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

        std::unique_ptr<juce::RangedAudioParameter> makeFloat (const juce::String& id, const juce::String& name,
                                                               float start, float end, float defaultValue,
                                                               const juce::String& label)
        {
            return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint }, name,
                                                                juce::NormalisableRange<float> { start, end, 0.1f, 1.0f },
                                                                defaultValue,
                                                                juce::AudioParameterFloatAttributes().withLabel (label));
        }

        std::unique_ptr<juce::RangedAudioParameter> makeBool (const juce::String& id, const juce::String& name, bool defaultValue)
        {
            return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, kVersionHint }, name, defaultValue);
        }
    }

    const juce::StringArray& allIDs()
    {
        static const juce::StringArray ids { gainID, ceilingID, releaseID, attackID,
                                             lookaheadID, airID, truePeakID, modeID };
        return ids;
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeFloat (gainID,      gainName,      -24.0f, 24.0f,  0.0f,   "dB"));
        layout.add (makeFloat (ceilingID,   ceilingName,   -24.0f, 0.0f,   -0.1f,  "dBTP"));
        layout.add (makeFloat (releaseID,   releaseName,   1.0f,   100.0f, 100.0f, "%"));
        layout.add (makeFloat (attackID,    attackName,    1.0f,   100.0f, 100.0f, "%"));
        layout.add (makeFloat (lookaheadID, lookaheadName, 2.0f,   20.0f,  5.0f,   "ms"));
        layout.add (makeBool (airID,      airName,      true));
        layout.add (makeBool (truePeakID, truePeakName, true));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { modeID, kVersionHint }, modeName,
                                                                  juce::StringArray { "Modern", "Classic", "Warm", "Punch", "Loud" },
                                                                  0));
        return layout;
    }
}
