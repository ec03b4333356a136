// Font and attribute groups of the browser's controls.
#include "MTPBrowser/UIControls/RQLumoFont.h"

#include <QApplication>

// Builds the fonts and text attributes for the browser's controls, deriving them from the
// application font at the time of each call; the shared instance holds no state.
RQLumoFont& RQLumoFont::sharedInstance()
{
    static RQLumoFont instance;
    return instance;
}

std::optional<LumoTextAttributes> RQLumoFont::attributedStringForType(int key) const
{
    if (key != kFieldText && key != kFieldPlaceholder)
        return std::nullopt;
    LumoTextAttributes attributes;
    attributes.font = fontWithPixelSize(12, false);
    attributes.color = key == kFieldText ? QColor(0, 0, 0) : QColor(181, 181, 181);
    attributes.alignment = Qt::AlignLeft;
    attributes.firstLineHeadIndent = 3;
    return attributes;
}

QFont RQLumoFont::fontWithPixelSize(double size, bool bold)
{
    QFont font = QApplication::font();
    // QFont::setPixelSize needs a size above zero, so 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setBold(bold);
    return font;
}
