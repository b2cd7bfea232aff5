#pragma once

// Maps the editor's 960 x 540 layout canvas into the window, with the slight
// magnification about the canvas centre that the meter bars are drawn through.
struct PerspectiveCamera
{
    float viewportWidth = 960.0f;
    float viewportHeight = 540.0f;
    float focal = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    // The camera for a window of this size: the canvas scaled uniformly and centred.
    static PerspectiveCamera forWindow (float width, float height) noexcept;
};
