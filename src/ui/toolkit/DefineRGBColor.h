// The skin's named colours: every window takes its opaque colours from here
// and its alpha-blended blues and row colours from GTColor, so they match.
#pragma once

#include <QColor>

class DefineRGBColor {
public:
    DefineRGBColor() = delete;

    static QColor getColorWithRGB_0_0_0();
    static QColor getColorWithRGB_9_154_242();
    static QColor getColorWithRGB_10_103_138();
    // Answers black, not the colour its name spells: the windows that use it
    // were drawn against that black.
    static QColor getColorWithRGB_22_75_102();
    static QColor getColorWithRGB_22_105_151();
    static QColor getColorWithRGB_22_107_151();
    static QColor getColorWithRGB_22_107_152();
    static QColor getColorWithRGB_22_110_155();
    static QColor getColorWithRGB_44_163_225();
    static QColor getColorWithRGB_59_160_191();
    static QColor getColorWithRGB_68_68_68();
    static QColor getColorWithRGB_73_220_209();
    static QColor getColorWithRGB_113_113_113();
    static QColor getColorWithRGB_195_195_195();
    static QColor getColorWithRGB_200_200_200();
    static QColor getColorWithRGB_210_203_203();
    static QColor getColorWithRGB_212_238_255();
    static QColor getColorWithRGB_213_213_213();
    static QColor getColorWithRGB_220_220_220();
    static QColor getColorWithRGB_225_225_225();
    static QColor getColorWithRGB_237_237_237();
    static QColor getColorWithRGB_237_255_254();
    static QColor getColorWithRGB_247_247_247();
    static QColor getColorWithRGB_250_250_250();
    static QColor getColorWithRGB_255_255_255();
};

// Colours with a caller's alpha (0..1).
namespace GTColor {
QColor normalBlueColor(double alpha);
QColor overBlueColor(double alpha);
QColor pressBlueColor(double alpha);
QColor hoverGTTalbeRowColor(double alpha);
QColor pressGTTableRowColor(double alpha);
QColor fontColorPhoneScreenAfterLoaded(double alpha);
QColor backgroundColorView(double alpha);
}  // namespace GTColor

namespace toolkit {
// An opaque colour of whole-number components 0..255.
QColor rgb255(int red, int green, int blue, double alpha = 1.0);
}  // namespace toolkit
