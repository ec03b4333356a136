// The other ways to connect, under the scanning area of the first-launch
// view: the QR code a phone scans and the PIN row.
#pragma once

#include "platform/View.h"

class PinEntryView;
class TextField;
namespace pairingui {
class ImageView;
}

class ConnectionPanelView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kHeight = 148;
    // The content's width; a wider panel keeps up to 16 points left of it.
    static constexpr double kContentWidth = 318;
    static constexpr double kDimmedAlpha = 0.45;
    static constexpr double kFaintQRAlpha = 0.15;

    ConnectionPanelView(const QRectF& frame, QWidget* parent);

    // The QR code's look with and without a usable address.
    void showQRAvailable(bool available);
    void setQRImage(const QImage& image);
    void dimOtherContentOfConnectionTab();
    void enableOtherContentOfConnectionTab();
    bool isOtherContentDimmed() const { return m_dimmed; }

    // The PIN failure text in black, and back to the instructions in blue.
    void showPinFailure();
    void showPinInstructions();
    bool showsPinFailure() const;

    // The PIN row's place here; the find-device popup borrows the row.
    void takeBackPinEntry();

    TextField* chooseTypeConnectDescription = nullptr;
    TextField* qrCodeDescription = nullptr;
    pairingui::ImageView* qrCodeImage = nullptr;
    pairingui::ImageView* qrCodeErrorImage = nullptr;
    TextField* pinCodeDescription = nullptr;
    PinEntryView* pinEntry = nullptr;

private:
    QList<QWidget*> dimmableViews() const;
    double m_inset;
    bool m_dimmed = false;
};
