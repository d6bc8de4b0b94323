#pragma once

#include <QString>

#include "platform/appkit/font.h"

// The height of the text drawn in the font within the width (wrapped, no
// height limit), taken up to the next whole point: what rows and bubbles
// size themselves by.
double boundingHeight(const QString& text, const ui::Font& font, double width);
