#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The hosted plug-ins must be the ones this build made, never copies installed
// in the user's plug-in folders: those are found through HOME and LV2_PATH, so
// HOME points to an empty scratch folder for the run and LV2_PATH is dropped.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("nimbra-host-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("LV2_PATH");

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
