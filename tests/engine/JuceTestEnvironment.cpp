#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The parameter store and its timers need JUCE's message machinery to exist.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
