// The panel of the notification and call bubbles (a nine-part border around
// a light fill) and the borderless window that carries them and takes typing.
#pragma once

#include "platform/View.h"

#include <QWidget>

class VQBubblePopupView : public platform::View {
    Q_OBJECT
public:
    explicit VQBubblePopupView(QWidget* parent = nullptr);
    VQBubblePopupView(const QRectF& frame, QWidget* parent);

    // The rectangle the light fill covers (y-up) for the current frame.
    QRectF fillFrame() const;

protected:
    void drawContent(QPainter& painter) override;
};

class VQBubblePopupMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit VQBubblePopupMainWindow(QWidget* parent = nullptr);
    // Unlike other borderless windows, a bubble becomes the key window so its
    // reply fields receive typing.
    bool canBecomeKeyWindow() const { return true; }
};
