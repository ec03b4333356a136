// Label-like text fields: ZRTextField shows its text as its tool tip, can grow
// to fit its text, can be dimmed, draws in its own grey whatever its owner
// set, takes every press and acts as a link when it has an action;
// MLMouseDownTextField reports a click to its delegate (labels of check boxes).
#pragma once

#include "ui/toolkit/TextField.h"

class ZRTextField : public TextField {
    Q_OBJECT
public:
    explicit ZRTextField(const QString& text = {}, QWidget* parent = nullptr);

    bool isAutoResize() const { return m_isAutoResize; }
    void setIsAutoResize(bool on);
    bool isDimText() const { return m_isDimText; }
    // Dimming removes the action for good.
    void setIsDimText(bool on);

    // The rules applied before each drawing: tool tip, height, colour, action.
    void applyDrawingRules();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_isAutoResize = false;
    bool m_isDimText = false;
};

class MLMouseDownTextField;

class MLMouseDownTextFieldDelegate {
public:
    virtual ~MLMouseDownTextFieldDelegate() = default;
    virtual void mouseDownTextFieldClicked(MLMouseDownTextField* field) = 0;
};

class MLMouseDownTextField : public QLabel {
    Q_OBJECT
public:
    explicit MLMouseDownTextField(const QString& text = {}, QWidget* parent = nullptr);
    MLMouseDownTextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(MLMouseDownTextFieldDelegate* delegate) { m_delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    MLMouseDownTextFieldDelegate* m_delegate = nullptr;
};
