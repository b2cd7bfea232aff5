#include "editor/EditorFactory.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

void installEditorFactory()
{
    KRNimbraAudioProcessor::setEditorFactory ([] (KRNimbraAudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new KRNimbraAudioProcessorEditor (processor, processor.apvts);
    });
}

// The plug-in's entry point, which every format's wrapper calls for a new instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installEditorFactory();
    return new KRNimbraAudioProcessor();
}
