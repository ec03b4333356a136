// The image check box of the settings, preferences and file-transfer option
// windows: its image follows the value and a hover, pressed or disabled state.
#pragma once

#include <QWidget>

#include <cstdint>

class ZRcheckBoxDelegate {
public:
    virtual ~ZRcheckBoxDelegate() = default;
    virtual void checkBoxDidClick(bool checked) = 0;
};

class ZRCheckBoxCell {
public:
    // 0 normal, 1 hover, 2 pressed, 3 disabled.
    std::int32_t buttonState() const { return m_buttonState; }
    void setButtonState(std::int32_t state);
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    // "setting_check_button_<on|off>[_<over|press|dis>]"; empty for other states.
    QString checkBoxImageSet() const { return m_imageName; }

private:
    void recomputeImage();
    std::int32_t m_buttonState = 0;
    bool m_checked = false;
    QString m_imageName = QStringLiteral("setting_check_button_off");
};

class ZRCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit ZRCheckBox(const QString& title = {}, QWidget* parent = nullptr);

    bool checked() const { return m_checked; }
    // Also tells the delegate, whoever sets the value.
    void setChecked(bool checked);
    std::int32_t checkBoxState() const { return m_checkBoxState; }
    // State 0 of a disabled box is its disabled look (3): a box that cannot
    // act never rests looking as if it could. Hover still shows while disabled.
    void setCheckBoxState(std::int32_t state);
    void setCheckBoxDelegate(ZRcheckBoxDelegate* delegate) { m_delegate = delegate; }

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    const ZRCheckBoxCell& cell() const { return m_cell; }
    QSize sizeHint() const override;

signals:
    // The control's action: a click released on the box.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ZRCheckBoxCell m_cell;
    QString m_title;
    bool m_checked = false;
    std::int32_t m_checkBoxState = 0;
    ZRcheckBoxDelegate* m_delegate = nullptr;
};
