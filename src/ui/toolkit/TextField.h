// The plain text field of the windows: the text in the colour its owner gave
// it, with no tool tip of its own. Without an action it takes no press, so a
// press on a window's text reaches the view behind it (a drag there moves the
// window as one on the background does); with an action it is a link: a press
// inside it sends clicked, and the pointer shows a hand over it.
#pragma once

#include <QLabel>

class TextField : public QLabel {
    Q_OBJECT
public:
    explicit TextField(const QString& text = {}, QWidget* parent = nullptr);

    // Something listens to clicked.
    bool hasAction() const;

signals:
    // The field's action: a press inside it.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
