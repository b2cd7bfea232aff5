#pragma once

#include "editor/InvisibleButtonLookAndFeel.h"

// Look-and-feel of the preset save button: nothing drawn over the artwork.
class PresetSaveButtonLookAndFeel : public InvisibleButtonLookAndFeel
{
};
