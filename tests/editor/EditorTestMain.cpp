#include "editor/EditorFactory.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The parameter store and the windows need JUCE's message machinery; the
// processors get their editor as in the plug-in.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    installEditorFactory();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
