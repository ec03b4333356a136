// One row of the side tool box: icon, caption, its hover, press and disabled
// looks, and the window action it calls when clicked.
#pragma once

#include "PSSWindow/ToolBoxOwner.h"
#include "platform/View.h"

class ItemToolBoxView : public platform::View {
    Q_OBJECT
public:
    enum Type { Pin = 0, Rotate = 1, Capture = 2, Presentation = 3, Transparency = 4 };
    enum State { Normal = 0, Over = 1, Pressed = 2, Disabled = 4 };

    explicit ItemToolBoxView(QWidget* parent = nullptr);

    void setOwner(ToolBoxOwner* owner) { m_owner = owner; }
    void setViewType(int type);
    int viewType() const { return m_viewType; }
    int viewState() const { return m_viewState; }
    bool isMouseEnter() const { return m_isMouseEnter; }

    void setCaption(const QString& caption) { m_caption = caption; update(); }
    QString caption() const { return m_caption; }
    // Layout inside the item at the panel's scale (icon, caption, arrow frames are y-up).
    void setLayout(double ratio, double captionHeight);
    // The icon's name for the present state (empty in the disabled state).
    QString iconName() const;
    QColor fillColor() const;
    QColor captionColor() const;
    // Recomputes the state from the pointer and the call (also when a call starts or ends).
    void updateState();
    // Shown selected while the window is turned.
    void setSelected(bool selected) { m_selected = selected; update(); }
    bool isSelected() const { return m_selected; }

    // The pointer's moves, as the tracking area reports them.
    void mouseEntered();
    void mouseExited();
    void mouseDown();
    void mouseUp();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawContent(QPainter& painter) override;

private:
    // The caption, tool-tip and icon of the present state; a disabled look keeps the last icon.
    void setImageView();
    bool callBlocksItem() const;
    bool disabledLook() const;
    void click();

    ToolBoxOwner m_noOwner;
    ToolBoxOwner* m_owner = &m_noOwner;
    int m_viewType = -1;
    int m_viewState = Normal;
    bool m_isMouseEnter = false;
    bool m_isDown = false;
    bool m_selected = false;
    QString m_caption;
    QString m_icon;
    double m_ratio = 1;
    double m_captionHeight = 19;
};
