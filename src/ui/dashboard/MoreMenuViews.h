// The views of the more menu's rows and the toolkit's plain dividing lines.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ui/toolkit/ZRButton.h"

// One menu row holding a button; draws nothing of its own.
class ItemMoremenuView : public QWidget {
    Q_OBJECT
public:
    explicit ItemMoremenuView(QWidget* parent = nullptr);
    ZRButton* button() const { return m_button; }
    void setButton(ZRButton* button) { m_button = button; }

private:
    QPointer<ZRButton> m_button;
};

// A separator row: the area to draw, in grey 250.
class SeparatorView : public QWidget {
    Q_OBJECT
public:
    explicit SeparatorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A dividing line filled whole in grey 200.
class ItemLineView : public QWidget {
    Q_OBJECT
public:
    explicit ItemLineView(QWidget* parent = nullptr);
    QColor bgColor() const { return m_bgColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_bgColor;
};

// A dividing line: the area to draw, in grey 200.
class HorizontalLineView : public QWidget {
    Q_OBJECT
public:
    explicit HorizontalLineView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
