// The look the update popups share: a bordered light panel, the small close
// icon and gradient action buttons; texts are plain text,
// since some come from the update service.
#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;
class VeloquinViewBase;
class ZRButton;

namespace LiveUpdateLook {

// A frameless top-level window named after its class, filled by a bordered panel.
QWidget* makeWindow(const QString& className, QSize size, VeloquinViewBase** panel);
ZRButton* closeButton(QWidget* parent, const QRect& frame);
ZRButton* actionButton(QWidget* parent, const QString& title, const QRect& frame);
QLabel* label(QWidget* parent, const QString& text, double pointSize, const QRect& frame, bool wrap);
// Centres the window on the screen it is on (the primary one when offscreen).
void centre(QWidget* window);

} // namespace LiveUpdateLook
