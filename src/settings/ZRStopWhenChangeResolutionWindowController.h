// The notice that mirroring stopped because the phone changed its
// resolution: one registry popup, sized to its message.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class QLabel;
class VeloquinViewBase;
class ZRButton;
namespace platform {
class View;
}

class ZRStopWhenChangeResolutionWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit ZRStopWhenChangeResolutionWindowController(QObject* parent = nullptr);

    QLabel* txtReasonText() const { return m_txtReasonText; }
    QWidget* imageIcon() const { return m_imageIcon; }
    QWidget* footerView() const { return m_footerView; }
    ZRButton* btnOk() const { return m_btnOk; }
    ZRButton* btnClose() const { return m_btnClose; }

    // 18 points per line of 320 (a message exactly 320 wide takes two), plus 85.
    static int heightForMessageWidth(double width);
    void updateFrame();
    void didClickOkButton() { close(); }
    void didClickCloseButton() { close(); }

protected:
    QWidget* makeWindow() override;

private:
    VeloquinViewBase* m_content = nullptr;
    QLabel* m_txtReasonText = nullptr;
    QWidget* m_imageIcon = nullptr;
    QWidget* m_footerView = nullptr;
    ZRButton* m_btnOk = nullptr;
    ZRButton* m_btnClose = nullptr;
};
