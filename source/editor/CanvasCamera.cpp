#include "editor/CanvasCamera.h"

#include <algorithm>

PerspectiveCamera PerspectiveCamera::forWindow (float width, float height) noexcept
{
    const float s = std::min (width / 960.0f, height / 540.0f);
    PerspectiveCamera camera;
    camera.viewportWidth = 960.0f * s;
    camera.viewportHeight = 540.0f * s;
    camera.offsetX = (width - 960.0f * s) / 2.0f;
    camera.offsetY = (height - 540.0f * s) / 2.0f;
    camera.focal = camera.viewportHeight * 50.0f / 20.25f;
    return camera;
}
