// An invisible hover zone along an edge of the mirrored screen: the pointer
// entering it shows a button that opens or closes the phone's quick panel
// (its notification shade); leaving hides the button again.
#pragma once

#include "platform/View.h"

#include <functional>

class ZRButton;

class QuickPanel : public platform::View {
    Q_OBJECT
public:
    static constexpr int kHorizontalButtonType = 5;
    static constexpr int kVerticalButtonType = 6;

    // clicked: the connection controller's didClickQuickPanelButton.
    explicit QuickPanel(std::function<void()> clicked, QWidget* parent = nullptr);

    // The button's picture follows the phone's orientation.
    void setQuickButton(bool vertical);
    bool isVertical() const { return m_isVertical; }
    ZRButton* quickPanelButton() const { return m_button; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    ZRButton* m_button = nullptr;
    bool m_isVertical = false;
};
