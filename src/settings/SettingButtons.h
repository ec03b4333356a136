// The settings windows' own buttons: the tab button with its pointer tracking,
// the three-style text cell (tab title, bordered text, drop-down), the tab
// title cell and the two-image radio button.
#pragma once

#include "ui/toolkit/SkinnedButtonBase.h"
#include "ui/toolkit/ZRButtonCell.h"

#include <QColor>
#include <QString>

// 0 tab title, 1 bordered text button, 2 drop-down.
class ZRSettingButtonCell : public ZRButtonCell {
public:
    int settingButtonType() const { return m_settingButtonType; }
    void setSettingButtonType(int type) { m_settingButtonType = type; }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color) { m_titleColor = color; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color) { m_borderColor = color; }
    QColor bgColor() const { return m_bgColor; }
    bool needBgColor() const { return m_needBgColor; }
    QString stringState() const { return m_stringState; }
    void setStringState(const QString& state) { m_stringState = state; }
    QString imgName() const { return m_imgName; }

    // The look of the present state and style; the cursor follows it on controlView.
    void updateView(QWidget* controlView = nullptr);
    // "<style image>_<stringState>", e.g. "dropdown_bg_nor"; empty without a state suffix.
    QString imageNameWitdhType() const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    int m_settingButtonType = 0;
    QColor m_titleColor = Qt::black;
    QColor m_borderColor;
    QColor m_bgColor;
    bool m_needBgColor = false;
    QString m_stringState;
    QString m_imgName;
};

// The tab buttons' cell: a background image and title colour per state.
class SettingDashTitleButtonCell : public ZRButtonCell {
public:
    QString imgBG() const { return m_imgBG; }
    QColor textColor() const { return m_textColor; }
    void updateState();
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    QString m_imgBG;
    QColor m_textColor = QColor(113, 113, 113);
};

// The settings window's tab button. A selected tab (cell state 3) keeps its
// look under the pointer; a release outside the button sends nothing.
class ZRSettingButton : public SkinnedButtonBase {
    Q_OBJECT
public:
    explicit ZRSettingButton(QWidget* parent = nullptr, std::unique_ptr<ZRButtonCell> cell = nullptr);

signals:
    void clicked(ZRSettingButton* sender);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A mode radio: "setting_radio_on"/"_off" at 16 x 16, the title at x 25.
class STRadioButton : public QWidget {
    Q_OBJECT
public:
    STRadioButton(const QString& title, int tag, QWidget* parent = nullptr);
    int tag() const { return m_tag; }
    QString radioTitle() const { return m_radioTitle; }
    void setRadioTitle(const QString& title);
    int settingRadioState() const { return m_state; }
    void setSettingRadioState(int state);
    QString getImageName() const;

signals:
    void clicked(STRadioButton* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_radioTitle;
    int m_tag;
    int m_state = 0;
};
