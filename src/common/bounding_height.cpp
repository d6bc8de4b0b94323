#include "common/bounding_height.h"

#include <cmath>

double boundingHeight(const QString& text, const ui::Font& font, double width) {
    return std::ceil(font.boundingHeight(text, width));
}
