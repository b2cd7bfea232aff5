/*
 * Checks the factory preset table against the rule that builds it, then drives PresetManager and
 * reads the result back through the processor's parameters. The first test recomputes each row
 * from the genre, level and suffix tables. The others load rows by index, follow the current name
 * and index through loads, refused indices and the return to default, and carry a preset name into
 * a second processor through saved state.
 */
#include "ProcessorHarness.h"
#include "state/FactoryPresets.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    struct Genre { const char* name; float lookahead, attack, release; int mode; };
    // Order matters: a genre's position times 20 is its first row. Mastering, at position 12,
    // starts at row 240, so 250 rows hold just its first ten, the " Air TP" and " TP" variants.
    const Genre kGenres[] = {
        { "Pop", 8, 80, 80, 0 }, { "Rock", 6, 70, 75, 3 }, { "Electronic", 10, 85, 90, 0 }, { "Hip-Hop", 7, 75, 80, 3 },
        { "Jazz", 12, 90, 95, 1 }, { "Classical", 15, 95, 98, 2 }, { "Metal", 4, 60, 65, 4 }, { "RnB Soul", 9, 85, 85, 2 },
        { "Country", 10, 85, 88, 1 }, { "Podcast", 6, 70, 70, 0 }, { "Film", 18, 95, 98, 2 }, { "Lo-Fi", 8, 80, 85, 2 },
        { "Mastering", 10, 100, 100, 0 },
    };
    const char* kLevels[] = { "Very Soft", "Soft", "Medium", "Loud", "Very Loud" };
    const float kGains[] = { 0.0f, 2.0f, 4.0f, 6.0f, 9.0f };
    const char* kSuffixes[] = { " Air TP", " TP", " Air", "" };
}

TEST (FactoryPresets, EveryRowFollowsTheRule)
{
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        // Twenty rows per genre, as four variants of five levels. Row 249 gives genre 12, variant
        // 9 / 5 = 1 and level 4, hence "250. Mastering Very Loud TP".
        const int genre = i / 20, variant = (i % 20) / 5, level = i % 5;
        const auto& g = kGenres[genre];
        const auto& row = kFactoryPresets[static_cast<size_t> (i)];
        const juce::String name = juce::String (i + 1) + ". " + g.name + " " + kLevels[level] + kSuffixes[variant];
        SCOPED_TRACE (name.toStdString());
        EXPECT_EQ (juce::String (row.name), name);
        EXPECT_EQ (row.gain, kGains[level]);
        EXPECT_EQ (row.ceiling, -0.1f);
        EXPECT_EQ (row.lookahead, g.lookahead);
        EXPECT_EQ (row.attack, g.attack);
        EXPECT_EQ (row.release, g.release);
        EXPECT_EQ (row.mode, g.mode);
        // Must agree with kSuffixes: variants 0 and 2 carry "Air", variants 0 and 1 carry "TP".
        EXPECT_EQ (row.air, variant == 0 || variant == 2);
        EXPECT_EQ (row.truePeak, variant < 2);
    }
    EXPECT_STREQ (kFactoryPresets[140].name, "141. RnB Soul Very Soft Air TP");
}

TEST (PresetManager, LoadsTheFirstAndLastRowsAndIgnoresOthers)
{
    ProcessorHarness h;
    PresetManager presets (*h.processor);
    EXPECT_EQ (presets.currentPresetName, "Default");
    EXPECT_EQ (presets.currentFactoryIndex, -1);
    EXPECT_TRUE (presets.presetFolder.isDirectory());
    EXPECT_EQ (presets.presetFolder.getFileName(), "KR Nimbra Presets");

    presets.loadFactoryPreset (0);
    // Listed in the order of Parameters::allIDs(), so reordering the IDs means reordering both
    // arrays; 8.0 here is Pop's lookahead.
    const float first[] = { 0.0f, -0.1f, 80.0f, 80.0f, 8.0f, 1.0f, 1.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (h.get (Parameters::allIDs()[i]), first[i], 1e-6f) << Parameters::allIDs()[i];
    EXPECT_EQ (presets.currentPresetName, "1. Pop Very Soft Air TP");

    presets.loadFactoryPreset (249);
    const float last[] = { 9.0f, -0.1f, 100.0f, 100.0f, 10.0f, 0.0f, 1.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (h.get (Parameters::allIDs()[i]), last[i], 1e-6f) << Parameters::allIDs()[i];
    EXPECT_EQ (presets.currentPresetName, "250. Mastering Very Loud TP");
    EXPECT_EQ (presets.currentFactoryIndex, 249);

    // One past the end and one before the start: a refused index must leave the index, name and
    // gain of the last good load.
    for (int outside : { 250, -1 })
    {
        presets.loadFactoryPreset (outside);
        EXPECT_EQ (presets.currentFactoryIndex, 249);
        EXPECT_EQ (presets.currentPresetName, "250. Mastering Very Loud TP");
        EXPECT_EQ (h.get (Parameters::gainID), 9.0f);
    }

    presets.loadDefaultPreset();
    EXPECT_EQ (presets.currentPresetName, "Default");
    EXPECT_EQ (presets.currentFactoryIndex, -1);
    // Going back to default resets the name and index, yet the gain is still the 9 dB of row 249.
    EXPECT_EQ (h.get (Parameters::gainID), 9.0f);
}

TEST (PresetManager, SteppingForwardVisitsEveryRowOnceAndReturnsToDefault)
{
    ProcessorHarness h;
    PresetManager presets (*h.processor);
    std::set<int> visited;
    // Step 0 leaves default for row 0, step 249 reaches row 249, and step 250 returns to default.
    for (int step = 0; step < 251; ++step)
    {
        // The editor's "next" rule.
        if (presets.currentFactoryIndex == -1)
            presets.loadFactoryPreset (0);
        else if (presets.currentFactoryIndex > 248)
            presets.loadDefaultPreset();
        else
            presets.loadFactoryPreset (presets.currentFactoryIndex + 1);
        if (presets.currentFactoryIndex >= 0)
        {
            EXPECT_TRUE (visited.insert (presets.currentFactoryIndex).second);
        }
    }
    EXPECT_EQ (visited.size(), 250u);
    EXPECT_EQ (presets.currentPresetName, "Default");
}

TEST (PresetManager, TheSavedStateCarriesThePresetName)
{
    ProcessorHarness h;
    PresetManager presets (*h.processor);
    presets.loadFactoryPreset (140);
    juce::MemoryBlock blob;
    h.processor->getStateInformation (blob);

    ProcessorHarness other;
    other.processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (other.processor->apvts.state.getProperty ("presetName").toString(), "141. RnB Soul Very Soft Air TP");
    EXPECT_EQ (other.get (Parameters::lookaheadID), 9.0f);
}
