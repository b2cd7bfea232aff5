#pragma once

#include "editor/InvisibleButtonLookAndFeel.h"

// Look-and-feel of the menu button: nothing drawn over the artwork.
class BurgerMenuButtonLookAndFeel : public InvisibleButtonLookAndFeel
{
};
