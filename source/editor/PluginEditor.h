/*
 * Joins the parameter tree to the on-screen controls and holds the state the window needs from one
 * repaint to the next. Attachments tie sliders and toggles to their parameters, the two private
 * listener bases bring in changes from the tree and from the sliders, and the timer feeds the
 * meters. The scaled artwork, its bounds and the camera follow the window size, while the meter
 * bars and the knob frame cache carry values between ticks. Members are destroyed in reverse order
 * of declaration, so their order below matters.
 */
#pragma once

#include "editor/BurgerMenuButtonLookAndFeel.h"
#include "editor/CanvasCamera.h"
#include "editor/EditorLayout.h"
#include "editor/FilmstripKnobLookAndFeel.h"
#include "editor/FilmstripToggleLookAndFeel.h"
#include "editor/MidiLearnComponent.h"
#include "editor/PresetDropdownLookAndFeel.h"
#include "editor/PresetNavButtonLookAndFeel.h"
#include "editor/PresetSaveButtonLookAndFeel.h"
#include "editor/VUMeterBar.h"
#include "state/Parameters.h"
#include "state/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// A forward declaration is enough, because the class only takes and keeps a reference to the
// processor.
class KRNimbraAudioProcessor;

// The plug-in window: artwork designed on a 960 x 540 canvas, scaled uniformly
// and centred, with transparent controls over it whose frames it paints itself.
class KRNimbraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer,
                                     private juce::AudioProcessorValueTreeState::Listener,
                                     private juce::Slider::Listener
{
public:
    static constexpr int kKnobs = Parameters::kNumRanges;
    static constexpr int kMeters = 7;
    static constexpr int kModes = Parameters::kNumModes;
    static constexpr float baseWidth = EditorLayout::kWidth;
    static constexpr float baseHeight = EditorLayout::kHeight;
    // About 30 ticks a second. VUMeterBar counts its hold and fall in ticks, so a new period also
    // changes meter speed: its default 60 hold ticks last about 2 s here.
    static constexpr int kTimerPeriodMs = 33;

    // Both arguments are kept as references, so the processor and its parameter tree must outlive
    // the editor.
    KRNimbraAudioProcessorEditor (KRNimbraAudioProcessor& p, juce::AudioProcessorValueTreeState& vts);
    ~KRNimbraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Read by tests and the snapshot tool.
    juce::Slider& getKnob (int k) { return knobSliders[static_cast<size_t> (k)]; }
    // The indexed accessors do no range check: k must lie in 0 ... kKnobs - 1, and a negative
    // value turns into a huge index in the cast.
    juce::Label& getValueLabel (int k) { return valueLabels[static_cast<size_t> (k)]; }
    juce::Label& getModeLabel() { return modeLabel; }
    juce::TextButton& getModeButton (int i) { return modeButtons[static_cast<size_t> (i)]; }
    juce::ToggleButton& getAirButton() { return airButton; }
    juce::ToggleButton& getTruePeakButton() { return truePeakButton; }
    juce::ComboBox& getPresetDropdown() { return presetDropdown; }
    juce::TextButton& getPresetPrevButton() { return presetPrevButton; }
    juce::TextButton& getPresetNextButton() { return presetNextButton; }
    PresetManager& getPresetManager() { return presetManager; }
    // The editor keeps ownership, and the result is null while no overlay has been created.
    MidiLearnOverlay* getMidiLearnOverlay() { return midiLearnOverlay.get(); }

    // The menu's commands by item ID (1 Reset ... 7 Clear MIDI Mappings), as a
    // choice from the burger menu runs them once the menu has closed.
    void runMenuCommand (int itemId);
    // Preset files without a dialog: the dialogs end in these.
    void loadPresetFile (const juce::File& file);
    void savePresetFile (const juce::File& chosen);
    // The parameter whose visible control covers a point in editor coordinates.
    juce::String parameterIdAt (juce::Point<int> point);
    const VUMeterBar& getMeterBar (int i) const { return meterBars[static_cast<size_t> (i)]; }
    // Valid indices are 0 ... 7, one more than for the meter bars, so kMeters is not the bound
    // here.
    const juce::Rectangle<int>& getStripBounds (int i) const { return stripBounds[static_cast<size_t> (i)]; }
    const FilmstripToggleLookAndFeel& getToggleLookAndFeel (bool truePeak) const { return truePeak ? truePeakToggleLookAndFeel : airToggleLookAndFeel; }
    int getCurrentModeIndex() const noexcept { return currentModeIndex; }
    const PerspectiveCamera& getCamera() const noexcept { return camera; }
    const juce::Rectangle<int>& getScaledBaseImageBounds() const noexcept { return scaledBaseImageBounds; }

    // Public although Timer is a private base, so outside code can run a single tick without
    // waiting for the clock.
    void timerCallback() override;

private:
    // JUCE calls this on whichever thread changed the parameter, which can be the audio thread, so
    // components must not be touched directly from here.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void sliderValueChanged (juce::Slider* slider) override;

    void initializeControls();
    void setUpKnob (int k);
    void configureMeterBars();
    void setupTaskbar();
    void showBurgerMenuDropdown();
    void resetAllParameters();
    void startMidiLearn();
    void onPresetDropdownChanged();
    void loadCustomPreset();
    void onPresetSaveClicked();
    void postResized();
    void showCurrentPresetName();
    void animateSwitch (juce::ToggleButton& button, FilmstripToggleLookAndFeel& switchLook, int strip);
    void repaintInside (juce::Rectangle<int> area);

    juce::AudioProcessorValueTreeState& valueTreeState;
    KRNimbraAudioProcessor& processorRef;
    bool controlsInitialised = false;
    std::unique_ptr<MidiLearnOverlay> midiLearnOverlay;
    juce::Font customFont;
    std::unique_ptr<BurgerMenuButtonLookAndFeel> burgerMenuLookAndFeel;
    std::unique_ptr<PresetSaveButtonLookAndFeel> presetSaveLookAndFeel;
    std::unique_ptr<PresetDropdownLookAndFeel> presetDropdownLookAndFeel;
    std::unique_ptr<PresetNavButtonLookAndFeel> presetNavLookAndFeel;
    PresetManager presetManager;
    juce::TextButton burgerButton;
    juce::TextButton presetSaveButton;
    juce::TextButton presetPrevButton;
    juce::TextButton presetNextButton;
    juce::ComboBox presetDropdown;
    std::array<juce::Slider, kKnobs> knobSliders;
    std::array<juce::Label, kKnobs> valueLabels;
    // Declared after the sliders and so destroyed before them: an attachment unregisters itself
    // from its slider, which must still exist then.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, kKnobs> sliderAttachments;
    std::array<VUMeterBar, kMeters> meterBars;
    juce::ToggleButton airButton;
    juce::ToggleButton truePeakButton;
    // These look-and-feels come after the sliders and toggles, so they are destroyed first. JUCE
    // expects no component to be using a look-and-feel at that moment, which makes detaching them
    // a job for the destructor body.
    FilmstripKnobLookAndFeel gainKnobLookAndFeel;
    FilmstripKnobLookAndFeel ceilingKnobLookAndFeel;
    FilmstripKnobLookAndFeel releaseKnobLookAndFeel;
    FilmstripKnobLookAndFeel attackKnobLookAndFeel;
    FilmstripKnobLookAndFeel lookaheadKnobLookAndFeel;
    FilmstripToggleLookAndFeel truePeakToggleLookAndFeel;
    FilmstripToggleLookAndFeel airToggleLookAndFeel;
    juce::Image modeFilmstrip;
    int currentModeIndex = 0;
    std::array<juce::TextButton, kModes> modeButtons;
    juce::Label modeLabel;
    // Like the slider attachments, these have to go before the buttons they listen to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> airAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> truePeakAttachment;
    // Supplies the viewport size, focal length and offsets that VUMeterBar uses to turn canvas
    // points into window pixels, so it must match the window before the bars are painted.
    PerspectiveCamera camera;
    // Holding the unscaled artwork lets a new size be made from full detail instead of from an
    // already resampled copy.
    juce::Image unscaledBaseImage;
    juce::Image scaledBaseImage;
    juce::Rectangle<int> scaledBaseImageBounds;
    std::array<juce::Rectangle<int>, 8> stripBounds;

    // Each knob's frame, rescaled to its rectangle, kept while neither changes:
    // the window repaints 30 times a second and the knobs rarely move.
    struct ScaledKnobFrame
    {
        // With -1 in both fields, a fresh entry cannot match a location counted from 0.
        FilmstripKnobLookAndFeel::FrameLocation location { -1, -1 };
        juce::Rectangle<int> area;
        juce::Image image;
    };
    std::array<ScaledKnobFrame, kKnobs> knobFrames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRNimbraAudioProcessorEditor)
};
