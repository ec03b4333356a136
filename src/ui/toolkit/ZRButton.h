// The skinned push button of every window: it tracks the pointer and the
// mouse button itself, writes the resulting state into its cell, shows its
// tool tip only while hovered, and flags a click that follows its previous one.
#pragma once

#include "ui/toolkit/SkinnedButtonBase.h"

class ZRButton : public SkinnedButtonBase {
    Q_OBJECT
public:
    explicit ZRButton(QWidget* parent = nullptr, std::unique_ptr<ZRButtonCell> cell = nullptr);

    // The same text as the held one installs it as the tool tip; another text
    // only replaces the held one.
    void setToolTip(const QString& text);
    QString heldToolTip() const { return m_heldToolTip; }

    // The last click came right after the click stored before it.
    bool shownMenu() const { return m_shownMenu; }

signals:
    void clicked(ZRButton* sender);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the pointer's arrival does, whether an enter or a press told of it.
    void pointerEntered();
    void takeClickNumber();

    QString m_heldToolTip;
    int m_eventNumber = -1;
    bool m_shownMenu = false;
};

// A skinned button with the same pointer tracking but the usual tool tip, and
// a click reported without a sender.
class ZRButtonOnlyForTip : public SkinnedButtonBase {
    Q_OBJECT
public:
    explicit ZRButtonOnlyForTip(QWidget* parent = nullptr, std::unique_ptr<ZRButtonCell> cell = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A title colour for any skinned button, carried by its title.
namespace TitleColor {
// The colour of the title, or the palette's button text colour when the title is empty.
QColor titleColor(const SkinnedButtonBase& button);
void setTitleColor(SkinnedButtonBase& button, const QColor& color);
}  // namespace TitleColor
