#pragma once

// The renderer's version, the project's own (set by the build).
inline const char* rendererVersion()
{
    return NIMBRA_VERSION;
}
