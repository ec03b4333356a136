// The PIN row of the first-launch view: its title, the two four-character
// fields with their underlines and dash, and the connect button. The
// find-device popup borrows the whole row while it is open.
#pragma once

#include "platform/View.h"

class CustomPinTextField;
class TextField;
class ZRButton;

class PinEntryView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kWidth = 192;
    static constexpr double kHeight = 62;

    PinEntryView(const QRectF& frame, QWidget* parent);

    QString firstText() const;
    QString secondText() const;
    void clearFields();
    void setFieldsEnabled(bool enabled);

    TextField* pinTitleText = nullptr;
    CustomPinTextField* editPinText = nullptr;
    CustomPinTextField* editSecondPinText = nullptr;
    QWidget* linePinText = nullptr;
    QWidget* linePinText2 = nullptr;
    QWidget* lineCenterPinText = nullptr;
    ZRButton* btnPinConnect = nullptr;

signals:
    // Either field was pressed.
    void fieldPressed();

private:
    // Four characters in the first field move typing on to the second.
    void controlTextDidChange();
};
