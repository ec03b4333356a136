// Component values of the skin's named colours.
#include "ui/toolkit/DefineRGBColor.h"

namespace toolkit {
QColor rgb255(int red, int green, int blue, double alpha)
{
    return QColor::fromRgbF(red / 255.0f, green / 255.0f, blue / 255.0f, float(alpha));
}
}  // namespace toolkit

using toolkit::rgb255;

#define VQ_NAMED_COLOR(r, g, b) \
    QColor DefineRGBColor::getColorWithRGB_##r##_##g##_##b() { return rgb255(r, g, b); }

VQ_NAMED_COLOR(0, 0, 0)
VQ_NAMED_COLOR(9, 154, 242)
VQ_NAMED_COLOR(10, 103, 138)
QColor DefineRGBColor::getColorWithRGB_22_75_102() { return rgb255(0, 0, 0); }
VQ_NAMED_COLOR(22, 105, 151)
VQ_NAMED_COLOR(22, 107, 151)
VQ_NAMED_COLOR(22, 107, 152)
VQ_NAMED_COLOR(22, 110, 155)
VQ_NAMED_COLOR(44, 163, 225)
VQ_NAMED_COLOR(59, 160, 191)
VQ_NAMED_COLOR(68, 68, 68)
VQ_NAMED_COLOR(73, 220, 209)
VQ_NAMED_COLOR(113, 113, 113)
VQ_NAMED_COLOR(195, 195, 195)
VQ_NAMED_COLOR(200, 200, 200)
VQ_NAMED_COLOR(210, 203, 203)
VQ_NAMED_COLOR(212, 238, 255)
VQ_NAMED_COLOR(213, 213, 213)
VQ_NAMED_COLOR(220, 220, 220)
VQ_NAMED_COLOR(225, 225, 225)
VQ_NAMED_COLOR(237, 237, 237)
VQ_NAMED_COLOR(237, 255, 254)
VQ_NAMED_COLOR(247, 247, 247)
VQ_NAMED_COLOR(250, 250, 250)
VQ_NAMED_COLOR(255, 255, 255)

#undef VQ_NAMED_COLOR

namespace GTColor {
QColor normalBlueColor(double alpha) { return rgb255(44, 163, 225, alpha); }
QColor overBlueColor(double alpha) { return rgb255(33, 163, 225, alpha); }
QColor pressBlueColor(double alpha) { return rgb255(22, 107, 151, alpha); }
QColor hoverGTTalbeRowColor(double alpha) { return rgb255(237, 255, 254, alpha); }
QColor pressGTTableRowColor(double alpha) { return rgb255(212, 238, 255, alpha); }
QColor fontColorPhoneScreenAfterLoaded(double alpha) { return rgb255(22, 107, 151, alpha); }
QColor backgroundColorView(double alpha) { return rgb255(250, 250, 250, alpha); }
}  // namespace GTColor
