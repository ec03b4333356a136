// The look the update popups share: a bordered light panel, the small close
// icon and gradient action buttons; texts are plain text,
// since some come from the update service.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QWidget;
class VeloquinSubViewBase;
class VeloquinViewBase;
class ZRButton;

namespace LiveUpdateLook {

// A frameless top-level window named after its class, filled by a bordered panel.
QWidget* makeWindow(const QString& className, QSize size, VeloquinViewBase** panel);
// The strip along the panel's bottom that the action buttons sit on.
VeloquinSubViewBase* footer(QWidget* panel, QSize panelSize);
constexpr int kFooterHeight = 50;
ZRButton* closeButton(QWidget* parent, const QRect& frame);
ZRButton* actionButton(QWidget* parent, const QString& title, const QRect& frame);
QLabel* label(QWidget* parent, const QString& text, double pointSize, const QRect& frame, bool wrap);
// Centres the window on the screen it is on (the primary one when offscreen).
void centre(QWidget* window);
// Where a popup's top-left corner goes for its size: the connection
// controller's centre over the window the user last saw.
using CenterOrigin = std::function<QPoint(QSize)>;
// Moves the window there; unset: centred on its screen.
void moveToCenterOrigin(QWidget* window, const CenterOrigin& origin);

} // namespace LiveUpdateLook
