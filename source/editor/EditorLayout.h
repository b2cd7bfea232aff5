#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The window's layout on its 960 x 540 canvas: where the editor places its
// controls and paints its frames, and where the artwork generator draws what
// lies under them. The editor scales it to the window.
namespace EditorLayout
{
    using RectF = juce::Rectangle<float>;

    inline constexpr float kWidth = 960.0f;
    inline constexpr float kHeight = 540.0f;

    // The task bar.
    inline const RectF burgerButton { 344.65f, 38.375f, 22.55f, 22.55f };
    inline const RectF presetSaveButton { 367.2f, 38.375f, 22.55f, 22.55f };
    inline const RectF presetDropdown { 389.75f, 38.375f, 180.45f, 22.55f };
    inline const RectF presetPrevButton { 570.2f, 38.375f, 22.55f, 22.55f };
    inline const RectF presetNextButton { 592.75f, 38.375f, 22.55f, 22.55f };

    // The knobs, in the parameter table's order (gain, ceiling, release, attack,
    // lookahead): their filmstrips, the plates their value labels sit on, and
    // the areas that take the mouse.
    inline const std::array<RectF, 5> knobStrips { { { 346.3f, 189.0f, 253.7f, 259.0f }, { 148.3f, 396.0f, 135.0f, 107.3f },
                                                     { 257.7f, 410.3f, 135.0f, 107.3f }, { 554.0f, 409.3f, 123.0f, 98.3f },
                                                     { 677.0f, 405.0f, 116.3f, 98.7f } } };
    inline const std::array<RectF, 5> valuePlates { { { 428.6f, 173.4f, 100.0f, 20.0f }, { 186.4f, 386.7f, 70.0f, 20.0f },
                                                      { 299.1f, 390.7f, 70.0f, 20.0f }, { 590.9f, 390.7f, 70.0f, 20.0f },
                                                      { 703.7f, 386.7f, 70.0f, 20.0f } } };
    inline const std::array<RectF, 5> knobSliders { { { 367.6f, 197.4f, 222.0f, 213.9f }, { 186.3f, 410.7f, 70.0f, 70.0f },
                                                      { 299.1f, 414.7f, 70.0f, 70.0f }, { 590.9f, 414.7f, 70.0f, 70.0f },
                                                      { 703.7f, 410.7f, 70.0f, 70.0f } } };

    // The switches: their filmstrips and the areas that take the mouse.
    inline const RectF truePeakStrip { 204.3f, 224.7f, 89.3f, 112.0f };
    inline const RectF airStrip { 668.0f, 224.3f, 89.7f, 111.7f };
    inline const RectF truePeakButton { 224.1f, 251.3f, 40.2f, 74.4f };
    inline const RectF airButton { 695.6f, 251.3f, 40.2f, 74.4f };

    // The mode selector: its filmstrip, its five buttons' centres, and the plate of its label.
    inline const RectF modeStrip { 416.7f, 453.7f, 126.7f, 54.0f };
    inline const std::array<float, 5> modeButtonX { 436.9f, 454.7f, 472.6f, 490.4f, 508.3f };
    inline constexpr float modeButtonY = 468.1f;
    inline constexpr float modeButtonSize = 14.5f;
    inline const RectF modeLabel { 425.0f, 452.0f, 110.0f, 12.0f };

    // The meter bars (output level, true peak and gain reduction per channel, and
    // short-term loudness): where each bar's foot stands and how wide it is.
    struct MeterPlace { float x, y, width; };
    inline const std::array<MeterPlace, 7> meters { { { 106.575f, 128.875f, 12.5f }, { 121.925f, 128.875f, 12.5f },
                                                      { 152.275f, 128.875f, 12.5f }, { 167.625f, 128.875f, 12.5f },
                                                      { 779.875f, 97.625f, 12.5f }, { 795.225f, 97.625f, 12.5f },
                                                      { 825.575f, 128.875f, 27.85f } } };
}
