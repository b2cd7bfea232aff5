/*
 * Pins down the parameters as a host sees them: names, ranges, defaults, order, and the
 * conversions between normalised values, plain values and text. Hosts store automation as
 * normalised values, so a changed range or choice order would give existing projects a different
 * sound. Each test builds its own processor and reads the parameters through its apvts or its
 * parameter list.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
    // One expected float parameter. The id is a pointer to the shared constant, and the name and
    // label are the texts a host displays.
    struct FloatRow { const juce::String* id; const char* name; float start, end, defaultValue; const char* label; };
}

TEST (Parameters, FloatTableMatchesTheHostFacingDefinition)
{
    ProcessorHarness h;
    const FloatRow rows[] = {
        { &Parameters::gainID,      "Gain",      -24.0f, 24.0f,  0.0f,   "dB" },
        { &Parameters::ceilingID,   "Ceiling",   -24.0f, 0.0f,   -0.1f,  "dBTP" },
        { &Parameters::releaseID,   "Release",   1.0f,   100.0f, 100.0f, "%" },
        { &Parameters::attackID,    "Attack",    1.0f,   100.0f, 100.0f, "%" },
        { &Parameters::lookaheadID, "Lookahead", 2.0f,   20.0f,  5.0f,   "ms" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id->toStdString());
        // The cast gives null for a missing id or another parameter type, and the ASSERT then ends
        // the test before the pointer is used.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (h.processor->apvts.getParameter (*row.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->range.start, row.start);
        EXPECT_EQ (p->range.end, row.end);
        EXPECT_EQ (p->range.interval, 0.1f);
        // A skew of 1 keeps the mapping linear: the plain value is start + normalised * (end -
        // start), then rounded to the 0.1 step.
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_EQ (p->get(), row.defaultValue);
        EXPECT_EQ (p->getLabel(), row.label);
        // JUCE uses the version hint when it orders Audio Unit parameters, so the hint of an
        // existing parameter has to stay the same.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST (Parameters, SwitchesAndModeMatchTheHostFacingDefinition)
{
    ProcessorHarness h;
    auto& apvts = h.processor->apvts;

    for (const auto* id : { &Parameters::airID, &Parameters::truePeakID })
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (*id));
        ASSERT_NE (p, nullptr);
        // Both switches are on by default.
        EXPECT_TRUE (p->get());
        EXPECT_EQ (p->getLabel(), "");
    }
    EXPECT_EQ (apvts.getParameter (Parameters::airID)->getName (100), "Air");
    EXPECT_EQ (apvts.getParameter (Parameters::truePeakID)->getName (100), "True Peak");

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (Parameters::modeID));
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getName (100), "Mode");
    // The value of a choice is its position in this list, from 0 for Modern to 4 for Loud.
    // Reordering the names would change what a stored position means.
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Modern", "Classic", "Warm", "Punch", "Loud" }));
    EXPECT_EQ (mode->getIndex(), 0);
}

TEST (Parameters, HostSeesThemInTableOrder)
{
    ProcessorHarness h;
    const auto& params = h.processor->getParameters();
    // Must hold before the loop below, which indexes up to 7.
    ASSERT_EQ (params.size(), 8);
    const char* order[] = { "gain", "ceiling", "release", "attack", "lookahead", "air", "truePeak", "mode" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(), order[i]);
    // The state tests pair allIDs() with an array of settings by position, so this order matters
    // there too.
    EXPECT_EQ (Parameters::allIDs(), juce::StringArray (order, 8));
}

TEST (Parameters, DefaultTexts)
{
    ProcessorHarness h;
    auto text = [&h] (const juce::String& id) {
        auto* p = h.processor->apvts.getParameter (id);
        // getText expects the normalised value; 100 is the longest text allowed.
        return p->getText (p->getValue(), 100);
    };
    EXPECT_EQ (text (Parameters::ceilingID), "-0.1");
    EXPECT_EQ (text (Parameters::lookaheadID), "5.0");
    EXPECT_EQ (text (Parameters::gainID), "0.0");
    EXPECT_EQ (text (Parameters::airID), "On");
    EXPECT_EQ (text (Parameters::modeID), "Modern");
}

TEST (Parameters, NormalisedValuesMapAndSnapToTheStep)
{
    ProcessorHarness h;
    auto& apvts = h.processor->apvts;
    struct Row { const juce::String* id; float normalised, expected; };
    // Halfway gives -24 + 0.5 * 24 = -12 for the ceiling, 1 + 0.5 * 99 = 50.5 for release and
    // attack, 2 + 0.5 * 18 = 11 for the lookahead, and 0.5 * 4 = 2 for the mode. A gain of 0.001
    // is -23.952, which snaps to -24.0. Switches turn on from the middle upwards, so 0.4 is off
    // and 0.6 is on.
    const Row rows[] = {
        { &Parameters::gainID,      0.5f,   0.0f },
        { &Parameters::ceilingID,   0.5f,   -12.0f },
        { &Parameters::releaseID,   0.5f,   50.5f },
        { &Parameters::attackID,    0.5f,   50.5f },
        { &Parameters::lookaheadID, 0.5f,   11.0f },
        { &Parameters::modeID,      0.5f,   2.0f },
        { &Parameters::gainID,      0.001f, -24.0f },
        { &Parameters::airID,       0.4f,   0.0f },
        { &Parameters::truePeakID,  0.6f,   1.0f },
    };
    for (const auto& row : rows)
    {
        auto* p = apvts.getParameter (*row.id);
        p->setValueNotifyingHost (row.normalised);
        // The raw value is the plain one in the parameter's own unit, not the normalised one.
        EXPECT_NEAR (apvts.getRawParameterValue (*row.id)->load(), row.expected, 1e-4f) << row.id->toStdString();
    }
    // Relies on the loop above having left the mode at index 2.
    EXPECT_EQ (apvts.getParameter (Parameters::modeID)->getCurrentValueAsText(), "Warm");
}

TEST (Parameters, TextParsesBackToValues)
{
    ProcessorHarness h;
    auto& apvts = h.processor->apvts;
    auto* ceiling = apvts.getParameter (Parameters::ceilingID);
    // getValueForText returns a normalised value, so it is converted back before comparing. The
    // tolerance covers float rounding on the way there and back.
    EXPECT_NEAR (ceiling->convertFrom0to1 (ceiling->getValueForText ("-3.2")), -3.2f, 1e-4f);
    auto* air = apvts.getParameter (Parameters::airID);
    EXPECT_EQ (air->getValueForText ("off"), 0.0f);
    // Switches accept other words than the On they display, and in capitals too.
    EXPECT_EQ (air->getValueForText ("YES"), 1.0f);
    auto* mode = apvts.getParameter (Parameters::modeID);
    // Punch is the fourth choice, index 3.
    EXPECT_EQ (mode->convertFrom0to1 (mode->getValueForText ("Punch")), 3.0f);
}
