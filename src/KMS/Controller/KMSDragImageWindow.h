// The image under the pointer while phone files are dragged on the desktop:
// the file icon with a margin, its top-right corner at the pointer, so the
// drop target under the pointer stays the window below. The drag holds the
// pointer on its own connection, so the window follows the pointer by polling.
#pragma once

#include <QTimer>
#include <QWidget>

class KMSDragImageWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kIconName = "file_transfer_initial_icon";
    // The image is the icon plus this margin in width and height; the icon sits at its bottom-left.
    static constexpr int kMargin = 14;
    // The image's bottom-left corner lies this far left of and below the pointer.
    static constexpr int kPointerOffset = 46;

    KMSDragImageWindow();

    // Shows the image at the pointer and follows it until hidden.
    void follow();
    void stopFollowing();
    // The window's top-left for the pointer at p.
    QPoint placeFor(QPoint pointer) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_iconSize;
    QTimer m_follower;
};
