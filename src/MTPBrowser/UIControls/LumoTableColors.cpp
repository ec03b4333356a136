// Alternating row colours in the application palette.
#include "MTPBrowser/UIControls/LumoTableColors.h"

#include <QApplication>
#include <QPalette>

namespace LumoTableColors {

// Supplies the colour pair for alternating rows and installs its first entry as the application
// palette's alternate base.
QList<QColor> controlAlternatingRowBackgroundColors() { return {QColor(249, 249, 249), QColor(255, 255, 255)}; }

void applyToApplication()
{
    const QList<QColor> colours = controlAlternatingRowBackgroundColors();
    // Starting from the current palette leaves its other roles as they are.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::AlternateBase, colours[0]);
    QApplication::setPalette(palette);
}

} // namespace LumoTableColors
