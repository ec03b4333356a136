// "Checking for updates": a registry popup with a turning loading image,
// closed by its icon or when the About window posts "CloseCheckingPopup".
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class CyclingImageView;
class QLabel;
class ZRButton;

class ZRCheckingLiveUpdatePopup : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit ZRCheckingLiveUpdatePopup(QObject* parent = nullptr);
    ~ZRCheckingLiveUpdatePopup() override;

    void didClickClosebutton() { close(); }

    CyclingImageView* cycleScanningImage() const { return m_cycleScanningImage; }
    QLabel* checkUpdateText() const { return m_checkUpdateText; }
    ZRButton* btnClose() const { return m_btnClose; }

protected:
    QWidget* makeWindow() override;
    void windowWillClose() override;

private:
    CyclingImageView* m_cycleScanningImage = nullptr;
    QLabel* m_checkUpdateText = nullptr;
    ZRButton* m_btnClose = nullptr;
};
