// The dashboard's connection icon: resting the pointer on it shows the
// signal bubble, leaving hides it.
#pragma once

#include "ui/toolkit/SignalWifiFirstLauchView.h"

#include <functional>

class SignalWifiTooltipView : public SignalWifiFirstLauchView {
    Q_OBJECT
public:
    explicit SignalWifiTooltipView(QWidget* parent = nullptr);
    void setHoverHandlers(std::function<void()> entered, std::function<void()> exited);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_entered;
    std::function<void()> m_exited;
};
