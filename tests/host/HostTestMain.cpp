#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The hosted plug-ins must be the ones this build made, never copies installed
// in the user's plug-in folders: those are found through HOME, so it points to
// an empty scratch folder for the run.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("nimbra-host-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
