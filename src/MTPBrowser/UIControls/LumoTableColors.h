// The alternating row colours every table of the application shows.
#pragma once

#include <QColor>
#include <QList>

namespace LumoTableColors {

// (249, 249, 249) then white.
QList<QColor> controlAlternatingRowBackgroundColors();
// Makes (249, 249, 249) the application palette's alternate base (the base
// stays white), so every table with alternating rows shows the two colours.
void applyToApplication();

} // namespace LumoTableColors
