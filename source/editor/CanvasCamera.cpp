/*
 * Fits the layout canvas into a window by the smaller of the two axis ratios: 1920 x 1200 gives a
 * scale of 2 and bands of 60 above and below.
 */
#include "editor/CanvasCamera.h"

#include "editor/EditorLayout.h"

#include <algorithm>

PerspectiveCamera PerspectiveCamera::forWindow (float width, float height) noexcept
{
    const float s = std::min (width / EditorLayout::kWidth, height / EditorLayout::kHeight);
    PerspectiveCamera camera;
    camera.viewportWidth = EditorLayout::kWidth * s;
    camera.viewportHeight = EditorLayout::kHeight * s;
    camera.offsetX = (width - EditorLayout::kWidth * s) / 2.0f;
    camera.offsetY = (height - EditorLayout::kHeight * s) / 2.0f;
    camera.focal = camera.viewportHeight * 50.0f / 20.25f;
    return camera;
}
