// The windows of full-screen mirroring: the borderless window that covers a
// display and routes its pointer and key events, the background that paints
// the black bars, and the window that plays a turn's snapshot.
#pragma once

#include "platform/View.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class PSSFullScreenWindowController;
class PSSInputView;

// Paints black bars around the picture, or the whole display during a turn.
class PSSFullScreenBackgroundView : public platform::View {
    Q_OBJECT
public:
    explicit PSSFullScreenBackgroundView(PSSFullScreenWindowController* controller, QWidget* parent);

protected:
    void drawContent(QPainter& painter) override;

private:
    PSSFullScreenWindowController* m_controller;
};

// Takes every pointer event of its own first (an application filter) so the
// column's presses and the right button over the picture follow the
// full-screen rules before the widgets see them.
class PSSFullScreenWindow : public QWidget {
    Q_OBJECT
public:
    explicit PSSFullScreenWindow(PSSFullScreenWindowController* controller);
    ~PSSFullScreenWindow() override;

    platform::View* contentView() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool routeMouse(QMouseEvent* event);
    void postKey(QKeyEvent* event, bool down);

    PSSFullScreenWindowController* m_controller;
    QPointer<platform::View> m_content;
};

// The turn's snapshot on black, at an opacity, with the image at a y-up rectangle.
class FullScreenRotationWindow : public QWidget {
    Q_OBJECT
public:
    FullScreenRotationWindow();

    void setImage(const QImage& image, const QRectF& yUpRect);
    QImage image() const { return m_image; }
    QRectF imageRect() const { return m_imageRect; }
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // Global y-up frame, kept exactly as given.
    void setFrame(const QRectF& frame);
    QRectF frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QRectF m_imageRect;
    double m_opacity = 1;
    QRectF m_frame;
};
