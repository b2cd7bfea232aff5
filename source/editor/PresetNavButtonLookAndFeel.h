#pragma once

#include "editor/InvisibleButtonLookAndFeel.h"

// Look-and-feel of the previous and next preset buttons: nothing drawn over the artwork.
class PresetNavButtonLookAndFeel : public InvisibleButtonLookAndFeel
{
};
