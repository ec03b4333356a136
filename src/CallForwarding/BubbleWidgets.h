// Small makers of the bubbles' texts, buttons and pictures at y-up frames.
#pragma once

#include <QRectF>
#include <QString>

class QLabel;
class QWidget;
class VQImageView;
class ZRButton;

namespace BubbleWidgets {
// The bubbles' text look on a label made elsewhere.
void styleText(QLabel* label, double pointSize, bool bold = false);
QLabel* text(QWidget* parent, const QRectF& frame, double pointSize, bool bold = false);
// kind: 0 red, 1 green, 2 orange (the bubble button cells).
ZRButton* button(QWidget* parent, const QRectF& frame, int kind, const QString& title);
// The notification close icon.
ZRButton* closeButton(QWidget* parent, const QRectF& frame);
VQImageView* picture(QWidget* parent, const QRectF& frame);
// A frameless stay-on-top tool window with a clear background.
QWidget* bubbleWindow(const QString& name, const QSize& size);
} // namespace BubbleWidgets
