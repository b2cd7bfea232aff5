#include "AssetLibrary.h"

#include "ResourcesFolder.h"

namespace
{
    // JUCE's image cache decodes each file once per process and hands every
    // instance a reference to the same pixels; a missing file gives a null image.
    juce::Image decode (const juce::File& file)
    {
        return file.existsAsFile() ? juce::ImageCache::getFromFile (file) : juce::Image();
    }
}

void AssetLibrary::load()
{
    if (! loaded)
        loadFrom (getResourcesFolder());
}

void AssetLibrary::loadFrom (const juce::File& resources)
{
    if (loaded)
        return;

    const auto filmstrips = resources.getChildFile ("Filmstrips");
    baseImage = decode (resources.getChildFile ("Nimbra Base Image.png"));
    for (int n = 0; n < kGainKnobParts; ++n)
        gainKnobParts[static_cast<size_t> (n)] = decode (filmstrips.getChildFile ("Knob Movement - Gain_part" + juce::String (n) + ".png"));
    ceilingKnob = decode (filmstrips.getChildFile ("Knob Movement - Ceiling.png"));
    releaseKnob = decode (filmstrips.getChildFile ("Knob Movement - Release.png"));
    attackKnob = decode (filmstrips.getChildFile ("Knob Movement - Attack.png"));
    lookaheadKnob = decode (filmstrips.getChildFile ("Knob Movement - Lookahead.png"));
    truePeakToggle = decode (filmstrips.getChildFile ("Vertical Toggle Movement - True Peak.png"));
    airToggle = decode (filmstrips.getChildFile ("Vertical Toggle Movement - Air.png"));
    modeStrip = decode (filmstrips.getChildFile ("Mode Movement.png"));
    loaded = true;
}
