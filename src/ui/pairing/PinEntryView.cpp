// Layout and behaviour of the PIN row.
#include "ui/pairing/PinEntryView.h"

#include "common/LocalExtensions.h"
#include "common/TextFieldCopyPaste.h"
#include "ui/pairing/CustomPinTextField.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/pairing/PinCodeChecker.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/ZRButton.h"

namespace {

// The PIN digits' own colour: a light blue at 70 %.
const QColor kPinColour = QColor::fromRgbF(0.1956f, 0.7244f, 1.0f, 0.7f);
const QColor kLineColour(0xb4, 0xb4, 0xb4);

CustomPinTextField* pinField(const QRectF& frame, QWidget* parent)
{
    auto* field = new CustomPinTextField(parent);
    QFont font = toolkit::systemFont(15);
    font.setBold(true);
    field->setFont(font);
    pairingui::setTextColour(field, kPinColour);
    TextFieldCopyPaste::installOn(field);
    platform::View::setFrameOf(field, frame);
    return field;
}

} // namespace

// Lays out the title, two fields with a dash between them and the connect button. The button runs
// from 36 to 182, the outer edges of the two fields, and the dash leaves 6 on either side in the
// gap from 98 to 120. A change to one frame means adjusting the others.
PinEntryView::PinEntryView(const QRectF& frame, QWidget* parent)
    : platform::View(frame, parent)
{
    pinTitleText = pairingui::textField(QRectF(0, 36, 34, 24), this, 12, pairingui::kText,
                                        Qt::AlignLeft | Qt::AlignVCenter, true);
    pinTitleText->setText(localizedString(QStringLiteral("NAS_PIN")));
    editPinText = pinField(QRectF(36, 36, 62, 24), this);
    linePinText = pairingui::box(QRectF(36, 34, 62, 1), kLineColour, this);
    lineCenterPinText = pairingui::box(QRectF(104, 47, 10, 2), kLineColour, this);
    editSecondPinText = pinField(QRectF(120, 36, 62, 24), this);
    linePinText2 = pairingui::box(QRectF(120, 34, 62, 1), kLineColour, this);
    btnPinConnect = pairingui::gradientButton(localizedString(QStringLiteral("NAS_CONNECT")), 1,
                                              QRectF(36, 0, 146, 28), this);
    // Both fields start empty, so the button starts disabled. Nothing in this view enables it
    // again; that is left to its user.
    btnPinConnect->setEnabled(false);

    // Only the first field is watched, since a full second field has no next field to move to.
    connect(editPinText, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(editPinText, &CustomPinTextField::pressed, this, &PinEntryView::fieldPressed);
    connect(editSecondPinText, &CustomPinTextField::pressed, this, &PinEntryView::fieldPressed);
}

QString PinEntryView::firstText() const { return editPinText->text(); }

QString PinEntryView::secondText() const { return editSecondPinText->text(); }

void PinEntryView::clearFields()
{
    // This also fires textChanged, but an empty text is not four characters long, so the focus
    // stays where it is.
    editPinText->clear();
    editSecondPinText->clear();
}

void PinEntryView::setFieldsEnabled(bool enabled)
{
    editPinText->setEnabled(enabled);
    editSecondPinText->setEnabled(enabled);
}

void PinEntryView::controlTextDidChange()
{
    if (editPinText->text().size() != PinCodeChecker::kFieldLength)
        return;
    editSecondPinText->setFocus(Qt::OtherFocusReason);
    // With the old text selected, typing replaces what the second field still holds.
    editSecondPinText->selectAll();
}
