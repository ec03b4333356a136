// Building, fitting, arranging and answering of the common alert.
#include "MTPBrowser/UIControls/RQCommonAlert.h"

#include "MTPBrowser/UIControls/LMCheckBox.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQLumoFont.h"
#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/KeyMap.h"
#include "platform/QtLog.h"

#include <QFontMetricsF>

#include <cmath>
#include <QKeyEvent>
#include <QLabel>

namespace {

// The layout, y-up from the window's bottom edge.
constexpr int kWidth = 420;
// The height before fitting. Each fit adds its change to this constant and not to the current
// height, so repeated fits do not add up.
constexpr int kHeight = 150;
constexpr int kTitleTop = 22; // from the top edge
constexpr int kTitleHeight = 20;
constexpr int kMessageX = 104;
constexpr int kMessageWidth = 300;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
// Yes covers 214 to 304 and No 314 to 404, which leaves 10 points between them and 16 to the right
// edge. Confirm uses No's place.
constexpr int kYesX = 214;
constexpr int kNoX = 314;
// Mac virtual key codes, compared with what platform::macKeyCodeForEvent answers and not with
// Qt::Key values.
constexpr quint16 kReturnKey = 36;
constexpr quint16 kEscapeKey = 53;
constexpr const char* kTag = "RQCommonAlert";

QString text(const QString& key) { return LocalExtensions::safeLocalizedStringForKey(key, key); }

} // namespace

// Creates all the children whatever the options and hides those not wanted, so the accessors have
// a widget to return in each variant. The arrangement runs last because it measures and moves
// these children.
RQCommonAlert::RQCommonAlert(const QString& title, const QString& message, bool confirmOnly, bool checkbox,
                             const QString& checkboxTitle, QWidget* parent)
    : QDialog(parent)
    , m_alertTitle(title)
    , m_alertText(message)
    , m_alertCheckboxTitle(checkbox ? checkboxTitle : QString())
    , m_confirmOnly(confirmOnly)
    , m_hasCheckbox(checkbox)
{
    setObjectName(QStringLiteral("RQCommonAlertView"));
    setWindowTitle(QString());
    setModal(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setAutoFillBackground(true);
    resize(kWidth, kHeight);

    m_icon = new QLabel(this);
    m_icon->setPixmap(QPixmap::fromImage(platform::imageNamed(QStringLiteral("basic_popup_alert_icon_com"))));
    m_icon->setGeometry(28, 22, 48, 48);

    m_title = new QLabel(this);
    // QLabel's default format detects markup by itself; plain text shows a title containing tags
    // literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(RQLumoFont::fontWithPixelSize(13, true));
    m_title->setText(alertTitle());
    m_title->setGeometry(kMessageX, kTitleTop, kMessageWidth, kTitleHeight);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setFont(RQLumoFont::fontWithPixelSize(12, false));
    m_message->setText(alertText());
    m_message->setGeometry(kMessageX, kTitleTop + kTitleHeight + 5, kMessageWidth, int(kLayoutMessageHeight));

    m_checkbox = new LMCheckBox(this);
    m_checkbox->setText(alertCheckboxTitle());
    m_checkbox->setVisible(enableCheckbox());

    m_yes = new RQButton(this);
    m_yes->setText(text(QStringLiteral("MNU_Confirm")));
    m_no = new RQButton(this);
    m_no->setText(text(QStringLiteral("MNU_CANCEL")));
    m_confirm = new RQButton(this);
    m_confirm->setText(text(QStringLiteral("MNU_Confirm")));
    m_yes->setVisible(!enableconfirm());
    m_no->setVisible(!enableconfirm());
    m_confirm->setVisible(enableconfirm());
    connect(m_yes, &QPushButton::clicked, this, [this] { yesButtonAction(); });
    connect(m_no, &QPushButton::clicked, this, [this] { noButtonAction(); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmButtonAction(); });
    setupCommonAlertView();
}

void RQCommonAlert::setAlertTitle(const QString& title)
{
    m_alertTitle = title;
    m_title->setText(m_alertTitle);
}

void RQCommonAlert::setAlertText(const QString& text)
{
    m_alertText = text;
    m_message->setText(m_alertText);
    setupCommonAlertView();
}

// Picks a band by the needed height s; a bound such as 32 or 48 belongs to the band above it. With
// h = 60, s = 20 gives a 29-point field and no window change, while s = 40 gives a 40-point field
// and a change of 60 - 40 - 25 = -5.
RQCommonAlert::MessageFit RQCommonAlert::fitMessage(double h, double s)
{
    if (s < 32)
        return {29, 0};
    if (s < 48)
        return {s, h - s - 25};
    if (s < 64)
        return {s, h - s};
    return {s, h - s + 30};
}

// Measures the text with the label's own font, wrapped at the field's width in a rectangle 10000
// high, so that the layout height does not limit the result. It resizes the field alone and leaves
// the window to setupCommonAlertView.
RQCommonAlert::MessageFit RQCommonAlert::setupTextFieldFrame()
{
    const QFontMetricsF metrics(m_message->font());
    const double needed
        = metrics.boundingRect(QRectF(0, 0, kMessageWidth, 10000), Qt::TextWordWrap, m_message->text()).height();
    const MessageFit fit = fitMessage(kLayoutMessageHeight, needed);
    m_message->resize(kMessageWidth, int(std::lround(fit.fieldHeight)));
    return fit;
}

// Can run again after each text change, as it starts from a fresh fit. The field is sized first
// because the check box hangs from its bottom edge and the buttons from the new window height.
void RQCommonAlert::setupCommonAlertView()
{
    const MessageFit fit = setupTextFieldFrame();
    const int height = kHeight + int(std::lround(fit.windowHeightChange));
    resize(kWidth, height);
    // Everything hangs from the title, 5 points apart; the buttons sit 5 above the bottom.
    const int messageTop = m_title->geometry().bottom() + 1 + 5;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 above: the title covers
    // rows 22 to 41, so the message starts at 41 + 1 + 5 = 47.
    m_message->move(kMessageX, messageTop);
    // With a change of -5 the window is 145 high and the buttons start at 145 - 5 - 26 = 114.
    const int buttonTop = height - 5 - kButtonHeight;
    if (m_hasCheckbox) {
        // Set before sizeHint() is asked, so that a hint computed from the font uses the message's
        // font.
        m_checkbox->setFont(m_message->font());
        const QSize box = m_checkbox->sizeHint();
        m_checkbox->setGeometry(kMessageX + 10, m_message->geometry().bottom() + 1 + 5, box.width(), box.height());
    }
    m_yes->setGeometry(kYesX, buttonTop, kButtonWidth, kButtonHeight);
    m_no->setGeometry(kNoX, buttonTop, kButtonWidth, kButtonHeight);
    m_confirm->setGeometry(kNoX, buttonTop, kButtonWidth, kButtonHeight);
    // Sets the minimum and maximum size together. On a later fit the resize above is still held to
    // the previous fixed size, so this call is what gives the window its new height.
    setFixedSize(kWidth, height);
}

int RQCommonAlert::runModal() { return exec(); }

int RQCommonAlert::checkboxState() const
{
    if (!m_hasCheckbox)
        return -1;
    return m_checkbox->isChecked() ? 1 : 0;
}

// The common end for buttons and keys: done() makes the code the result that exec(), and with it
// runModal, returns.
void RQCommonAlert::finish(int code)
{
    hide();
    done(code);
}

void RQCommonAlert::keyPressEvent(QKeyEvent* event)
{
    const auto key = platform::macKeyCodeForEvent(*event);
    // -1: a key with no code of the key map.
    VQ_LOG_INFO(kTag) << QString::asprintf("KEY Down: %d", key ? int(*key) : -1);
    // An empty optional equals no key code, so keys without one fall through to QDialog. Return
    // answers kYes on a Confirm-only alert too, so its callers can receive 1 as well as 4.
    if (key == kReturnKey) {
        yesButtonAction();
        return;
    }
    // Escape ends the alert on release, so its press must not reach the dialog.
    if (key == kEscapeKey)
        return;
    QDialog::keyPressEvent(event);
}

void RQCommonAlert::keyReleaseEvent(QKeyEvent* event)
{
    if (platform::macKeyCodeForEvent(*event) == kEscapeKey) {
        noButtonAction();
        return;
    }
    QDialog::keyReleaseEvent(event);
}
