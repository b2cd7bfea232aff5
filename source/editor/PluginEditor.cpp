/*
 * Builds the plug-in's window, fits it to the current size, paints it and keeps it moving from a
 * timer. resized() scales the EditorLayout canvas and stores the camera, the base image and the
 * strip rectangles that paint() then uses. The artwork is painted by the editor itself, beneath
 * the child components that take the mouse. Each timer tick passes the processor's meter readings
 * to the bars, asks for a repaint and advances the switch animations. Layout of the controls,
 * painting and ticks all wait for controlsInitialised.
 */
#include "editor/PluginEditor.h"

#include "editor/AssetLibrary.h"
#include "editor/EditorLayout.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

namespace
{
    namespace layout = EditorLayout;

    // Every filmstrip's frame, in the order of stripBounds.
    const std::array<layout::RectF, 8> kStrips { layout::knobStrips[0], layout::knobStrips[1], layout::knobStrips[2],
                                                 layout::knobStrips[3], layout::knobStrips[4],
                                                 layout::truePeakStrip, layout::airStrip, layout::modeStrip };
}

KRNimbraAudioProcessorEditor::KRNimbraAudioProcessorEditor (KRNimbraAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : juce::AudioProcessorEditor (p),
      valueTreeState (vts),
      processorRef (p),
      burgerMenuLookAndFeel (std::make_unique<BurgerMenuButtonLookAndFeel>()),
      presetSaveLookAndFeel (std::make_unique<PresetSaveButtonLookAndFeel>()),
      presetDropdownLookAndFeel (std::make_unique<PresetDropdownLookAndFeel>()),
      presetNavLookAndFeel (std::make_unique<PresetNavButtonLookAndFeel>()),
      presetManager (p)
{
    // The preset name travels with the saved state, so a reopened editor shows it again; a state
    // without one gets the default name.
    const auto storedName = valueTreeState.state.getProperty ("presetName").toString();
    presetManager.currentPresetName = storedName.isNotEmpty() ? storedName : juce::String (PresetManager::kDefaultName);
    presetManager.currentFactoryIndex = -1;
    presetDropdown.setText (presetManager.currentPresetName, juce::dontSendNotification);

    // The controls are set up before the size is set, because setSize() calls resized(), which
    // places nothing until controlsInitialised is true.
    initializeControls();

    setResizable (true, true);
    setResizeLimits (static_cast<int> (baseWidth / 2), static_cast<int> (baseHeight / 2),
                     static_cast<int> (baseWidth * 4), static_cast<int> (baseHeight * 4));
    setSize (static_cast<int> (baseWidth), static_cast<int> (baseHeight));
    // The timer starts last, when the controls and their bounds are ready for a tick.
    startTimer (kTimerPeriodMs);
}

// Cuts the ties to things that outlive the editor or are destroyed with it. The timer stops first,
// so no tick meets a half-dismantled editor.
KRNimbraAudioProcessorEditor::~KRNimbraAudioProcessorEditor()
{
    stopTimer();
    // The manager belongs to the processor, which lives on after the editor closes.
    processorRef.midiLearnManager.onStateChanged = nullptr;
    for (const auto& id : Parameters::allIDs())
        valueTreeState.removeParameterListener (id, this);
    // The look-and-feel objects are members too, so components must let go of them before the
    // members are destroyed.
    for (auto& slider : knobSliders)
        slider.setLookAndFeel (nullptr);
    truePeakButton.setLookAndFeel (nullptr);
    airButton.setLookAndFeel (nullptr);
    for (auto& slider : knobSliders)
        slider.removeListener (this);
    // The casts give the list one element type, which the loop needs.
    for (juce::Component* c : { static_cast<juce::Component*> (&burgerButton), static_cast<juce::Component*> (&presetSaveButton),
                                static_cast<juce::Component*> (&presetDropdown), static_cast<juce::Component*> (&presetPrevButton),
                                static_cast<juce::Component*> (&presetNextButton) })
        c->setLookAndFeel (nullptr);
}

void KRNimbraAudioProcessorEditor::resized()
{
    // The overlay covers the whole window, not just the canvas, and follows it even before the
    // controls are ready.
    if (midiLearnOverlay != nullptr)
        midiLearnOverlay->setBounds (getLocalBounds());
    if (! controlsInitialised)
        return;

    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    // The smaller ratio keeps the whole canvas visible in its own proportions. For a 960 x 540
    // base, a 1200 x 540 window gives a scale of 1 and a canvas centred with X at 120.
    const float s = std::min (w / baseWidth, h / baseHeight);
    camera = PerspectiveCamera::forWindow (w, h);

    for (auto& label : valueLabels)
        label.setFont (juce::Font (13.0f * s));
    modeLabel.setFont (juce::Font (11.0f * s));
    burgerMenuLookAndFeel->scale = s;
    presetSaveLookAndFeel->scale = s;
    presetDropdownLookAndFeel->scale = s;
    presetNavLookAndFeel->scale = s;

    const int W = juce::roundToInt (baseWidth * s);
    const int H = juce::roundToInt (baseHeight * s);
    const int X = (getWidth() - W) / 2;
    const int Y = (getHeight() - H) / 2;
    const juce::Rectangle<int> canvas (X, Y, W, H);

    // The rescaled base image is cached: rebuilt only when the canvas moves or resizes.
    if (canvas != scaledBaseImageBounds || ! scaledBaseImage.isValid())
    {
        // The full-size image is kept and each rescale starts from it, so repeated resizing
        // doesn't add up blur.
        if (! unscaledBaseImage.isValid())
            unscaledBaseImage = AssetLibrary::forEditors().baseImage;
        if (unscaledBaseImage.isValid() && W > 0 && H > 0)
            scaledBaseImage = unscaledBaseImage.rescaled (W, H);
        scaledBaseImageBounds = canvas;
    }

    // Maps a canvas rectangle to window pixels. Position and size are rounded separately: at scale
    // 2 the burger button's x of 344.65 becomes 689 and its width of 22.55 becomes 45, with X
    // added to the position.
    const auto place = [X, Y, s] (const layout::RectF& r) {
        return juce::Rectangle<int> (X + juce::roundToInt (r.getX() * s), Y + juce::roundToInt (r.getY() * s),
                                     juce::roundToInt (r.getWidth() * s), juce::roundToInt (r.getHeight() * s));
    };

    burgerButton.setBounds (place (layout::burgerButton));
    presetSaveButton.setBounds (place (layout::presetSaveButton));
    presetDropdown.setBounds (place (layout::presetDropdown));
    presetPrevButton.setBounds (place (layout::presetPrevButton));
    presetNextButton.setBounds (place (layout::presetNextButton));
    for (size_t k = 0; k < kKnobs; ++k)
    {
        valueLabels[k].setBounds (place (layout::valuePlates[k]));
        knobSliders[k].setBounds (place (layout::knobSliders[k]));
    }
    truePeakButton.setBounds (place (layout::truePeakButton));
    airButton.setBounds (place (layout::airButton));
    for (size_t i = 0; i < kModes; ++i)
        modeButtons[i].setBounds (place ({ layout::modeButtonX[i], layout::modeButtonY, layout::modeButtonSize, layout::modeButtonSize }));
    modeLabel.setBounds (place (layout::modeLabel));
    // The indices are fixed by kStrips: 0 to 4 are the knobs, 5 is true peak, 6 is air and 7 is
    // the mode. paint() and timerCallback() use these numbers directly.
    for (size_t i = 0; i < stripBounds.size(); ++i)
        stripBounds[i] = place (kStrips[i]);
}

// Paints from back to front, so the order of the blocks decides what covers what. Strips outside
// the clip area are skipped.
void KRNimbraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (! controlsInitialised)
        return;

    const auto clip = g.getClipBounds();

    // The meters come first: the base image shows them through its transparent windows.
    for (size_t i = 0; i < kMeters; ++i)
        meterBars[i].paintPerspective (g, camera, layout::meters[i].x, layout::meters[i].y, layout::meters[i].width);

    if (scaledBaseImage.isValid())
        g.drawImageAt (scaledBaseImage, scaledBaseImageBounds.getX(), scaledBaseImageBounds.getY());

    // Same order as knobSliders and stripBounds, since one index serves all three.
    FilmstripKnobLookAndFeel* knobs[] = { &gainKnobLookAndFeel, &ceilingKnobLookAndFeel, &releaseKnobLookAndFeel,
                                          &attackKnobLookAndFeel, &lookaheadKnobLookAndFeel };
    for (size_t k = 0; k < kKnobs; ++k)
    {
        const auto& r = stripBounds[k];
        if (! r.intersects (clip))
            continue;
        auto& slider = knobSliders[k];
        // The slider's own mapping includes any skew, so the frame follows the knob's position and
        // not its raw value.
        const auto p = static_cast<float> (slider.valueToProportionOfLength (slider.getValue()));
        // This check must come before locateFrame(), which divides by the frames per strip.
        if (knobs[k]->filmstrips.empty() || knobs[k]->numFrames <= 0 || knobs[k]->frameHeight <= 0)
            continue;
        auto& cached = knobFrames[k];
        const auto location = knobs[k]->locateFrame (p);
        // Rescaling is done only when the frame or the area changes. As every tick repaints the
        // window, a knob at rest then costs no more than drawing a finished image.
        if (location.part != cached.location.part || location.row != cached.location.row || r != cached.area)
            cached = { location, r, knobs[k]->scaledFrame (p, r.getWidth(), r.getHeight()) };
        if (cached.image.isValid())
            g.drawImageAt (cached.image, r.getX(), r.getY());
    }

    const FilmstripToggleLookAndFeel* toggles[] = { &truePeakToggleLookAndFeel, &airToggleLookAndFeel };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& r = stripBounds[5 + i];
        const auto& t = *toggles[i];
        if (r.intersects (clip) && t.filmstrip.isValid() && t.numFrames > 0 && t.frameHeight > 0)
            g.drawImage (t.filmstrip, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0, t.frameHeight * t.currentFrame, t.frameWidth, t.frameHeight);
    }

    const auto& modeArea = stripBounds[7];
    if (modeFilmstrip.isValid() && modeArea.intersects (clip))
    {
        // The strip holds one frame per mode, stacked downwards, so currentModeIndex must stay
        // between 0 and kModes - 1.
        const int fh = modeFilmstrip.getHeight() / kModes;
        g.drawImage (modeFilmstrip, modeArea.getX(), modeArea.getY(), modeArea.getWidth(), modeArea.getHeight(),
                     0, fh * currentModeIndex, modeFilmstrip.getWidth(), fh);
    }
}

// Clips the request to the editor, and drops it if nothing of the area is inside.
void KRNimbraAudioProcessorEditor::repaintInside (juce::Rectangle<int> area)
{
    const auto visible = area.getIntersection (getLocalBounds());
    if (! visible.isEmpty())
        repaint (visible);
}

void KRNimbraAudioProcessorEditor::timerCallback()
{
    if (! controlsInitialised)
        return;

    const auto& m = processorRef.meters;
    // The order must match layout::meters, as paint() pairs bar and place by index. The gain
    // reduction values are shifted down by 30 on the way: a reading of 6 arrives as -24.
    const float inputs[kMeters] = { m.outputRmsDb[0].load(), m.outputRmsDb[1].load(), m.truePeakDb[0].load(), m.truePeakDb[1].load(),
                                    m.gainReductionDb[0].load() - 30.0f, m.gainReductionDb[1].load() - 30.0f, m.shortTermLoudness.load() };
    for (size_t i = 0; i < kMeters; ++i)
        meterBars[i].setLevel (inputs[i]);

    // This only marks the window for painting, so the switch frames advanced below still appear in
    // the same paint.
    repaint();
    animateSwitch (truePeakButton, truePeakToggleLookAndFeel, 5);
    animateSwitch (airButton, airToggleLookAndFeel, 6);
}

// Moves one switch a step towards its button's state; strip is that switch's index in stripBounds.
void KRNimbraAudioProcessorEditor::animateSwitch (juce::ToggleButton& button, FilmstripToggleLookAndFeel& switchLook, int strip)
{
    const bool on = button.getToggleState();
    switchLook.stepTowards (on);
    // While the switch is still short of its end frame, its strip area is marked for painting as
    // well.
    if (switchLook.currentFrame != (on ? 0 : switchLook.numFrames - 1))
        repaintInside (stripBounds[static_cast<size_t> (strip)]);
}
