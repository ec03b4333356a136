// Layout, dimming and texts of the QR and PIN panel.
#include "ui/pairing/ConnectionPanelView.h"

#include "common/LocalExtensions.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/pairing/PinEntryView.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/ZRButton.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <QPainter>

namespace {

// Builds the panel that offers a QR code and a typed PIN side by side, and switches its parts
// between states. The QR image and its error mark change together in showQRAvailable, while the
// dim and enable pair acts on the remaining texts and the PIN entry. Failure and instructions
// share one label, whose current text is itself the record of which is shown; pressing a PIN field
// after a failure brings the instructions back.
const QRectF kPinEntryFrame(126, 6, PinEntryView::kWidth, PinEntryView::kHeight);

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// The mark over a QR code no phone can use: an exclamation mark in an orange disc.
QImage errorMark()
{
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the area around the disc must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf0, 0x8c, 0x1e));
    painter.drawEllipse(QRectF(2, 2, 76, 76));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(34, 14, 12, 36), 5, 5);
    painter.drawEllipse(QRectF(34, 56, 12, 12));
    return image;
}

void setAlpha(QWidget* view, double alpha)
{
    // Removing the effect also deletes it, since the widget owns its effect; setting a new one
    // below likewise replaces the old, so repeated dimming does not pile up.
    if (alpha >= 1.0) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(alpha);
    view->setGraphicsEffect(effect);
}

} // namespace

// The inset takes up spare width, from 0 to 16: a frame 10 wider than the content gives 10, one 40
// wider gives 16, and a narrower one gives 0.
ConnectionPanelView::ConnectionPanelView(const QRectF& frame, QWidget* parent)
    : platform::View(frame, parent)
    , m_inset(std::clamp(frame.width() - kContentWidth, 0.0, 16.0))
{
    chooseTypeConnectDescription = pairingui::textField(QRectF(m_inset, 124, kContentWidth - 6, 20), this, 12, pairingui::kText,
                                                        Qt::AlignLeft | Qt::AlignVCenter, true);
    chooseTypeConnectDescription->setText(text("NAS_SCAN_CONNECTING_OTHER_WAY_TEXT"));
    qrCodeImage = new pairingui::ImageView(QRectF(m_inset, 6, 112, 112), this);
    // Centred on the 112-wide code: (112 - 40) / 2 is 36, added to the inset and to the top offset
    // of 6.
    qrCodeErrorImage = new pairingui::ImageView(QRectF(m_inset + 36, 42, 40, 40), this);
    qrCodeErrorImage->setImage(errorMark());
    // The mark alone does not say what is wrong nor what to do.
    qrCodeErrorImage->setToolTip(text("NAS_QR_NO_ADDRESS_TOOLTIP"));
    qrCodeErrorImage->hide();
    qrCodeDescription = pairingui::textField(QRectF(m_inset + 126, 94, 190, 28), this, 10, pairingui::kText,
                                             Qt::AlignLeft | Qt::AlignTop);
    qrCodeDescription->setText(text("NAS_SCAN_CONNECTING_OTHER_WAY_QRCODE_TEXT"));
    pinCodeDescription = pairingui::textField(QRectF(m_inset + 126, 68, 190, 26), this, 10, pairingui::kBlue,
                                              Qt::AlignLeft | Qt::AlignTop);
    showPinInstructions();
    pinEntry = new PinEntryView(kPinEntryFrame.translated(m_inset, 0), this);
    connect(pinEntry, &PinEntryView::fieldPressed, this, [this] {
        if (showsPinFailure())
            showPinInstructions();
    });
}

void ConnectionPanelView::showQRAvailable(bool available)
{
    qrCodeErrorImage->setVisible(!available);
    qrCodeImage->setAlphaValue(available ? 1.0 : kFaintQRAlpha);
    // The faded code carries the mark's tooltip too, so pointing beside the small mark also
    // explains the problem.
    qrCodeImage->setToolTip(available ? QString() : qrCodeErrorImage->toolTip());
}

void ConnectionPanelView::setQRImage(const QImage& image) { qrCodeImage->setImage(image); }

// The QR views are left out because showQRAvailable sets their look. The digit fields are not
// listed either; they are switched through setFieldsEnabled.
QList<QWidget*> ConnectionPanelView::dimmableViews() const
{
    return {chooseTypeConnectDescription, qrCodeDescription, pinCodeDescription, pinEntry->pinTitleText,
            pinEntry->linePinText, pinEntry->linePinText2, pinEntry->lineCenterPinText, pinEntry->btnPinConnect};
}

void ConnectionPanelView::dimOtherContentOfConnectionTab()
{
    m_dimmed = true;
    for (QWidget* view : dimmableViews())
        setAlpha(view, kDimmedAlpha);
    pinEntry->setFieldsEnabled(false);
}

void ConnectionPanelView::enableOtherContentOfConnectionTab()
{
    m_dimmed = false;
    for (QWidget* view : dimmableViews())
        setAlpha(view, 1.0);
    pinEntry->setFieldsEnabled(true);
}

void ConnectionPanelView::showPinFailure()
{
    pinCodeDescription->setText(text("NAS_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL"));
    pairingui::setTextColour(pinCodeDescription, Qt::black);
}

void ConnectionPanelView::showPinInstructions()
{
    pinCodeDescription->setText(text("NAS_SCAN_CONNECTING_OTHER_WAY_PIN_TEXT"));
    pairingui::setTextColour(pinCodeDescription, pairingui::kBlue);
}

bool ConnectionPanelView::showsPinFailure() const
{
    // Compares translated texts, so the failure and instruction strings must differ in every
    // language.
    return pinCodeDescription->text() == text("NAS_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL");
}

void ConnectionPanelView::takeBackPinEntry()
{
    // QWidget::setParent hides the widget and moves it to the new parent's corner, so the frame is
    // set again and show() called afterwards.
    pinEntry->setParent(this);
    pinEntry->setFrame(kPinEntryFrame.translated(m_inset, 0));
    // Shown by itself because showing the entry does not reveal a child that was hidden
    // explicitly.
    pinEntry->btnPinConnect->show();
    pinEntry->show();
}
