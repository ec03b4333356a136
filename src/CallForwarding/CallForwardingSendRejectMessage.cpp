#include "CallForwarding/CallForwardingSendRejectMessage.h"

#include "CallForwarding/BubbleWidgets.h"
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kTag = "CallForwarding";
constexpr double kMaxRowHeight = 24;
constexpr double kRowGap = 2;
// Rows of at most 24 points in the given height, the title's included.
double rowHeightFor(double height)
{
    const int rows = int(CallForwardingSendRejectMessage::cannedReplyKeys().size()) + 1;
    return std::clamp(std::floor((height - kRowGap * (rows - 1)) / rows), 0.0, kMaxRowHeight);
}
} // namespace

const QStringList& CallForwardingSendRejectMessage::cannedReplyKeys()
{
    static const QStringList keys{"NAS_REJECT_MSG_CLASS", "NAS_REJECT_MSG_CINEMA", "NAS_REJECT_MSG_MEETING",
                                  "NAS_REJECT_MSG_BUSY"};
    return keys;
}

const QString CallForwardingSendRejectMessage::kRejectCallNotification = QStringLiteral("REJECT_CALL");
const QString CallForwardingSendRejectMessage::kMessageTextKey = QStringLiteral("MESSAGE_TEXT");
const QString CallForwardingSendRejectMessage::kPhoneNumberKey = QStringLiteral("PHONE_NUMBER");

CallForwardingSendRejectMessage::CallForwardingSendRejectMessage(QWidget* parent) : platform::View(parent)
{
    m_title = BubbleWidgets::text(this, {}, 11, true);
    m_title->setText(localizedString(QStringLiteral("NAS_REJECT_CALL_WITH_MSG")));
    // On the note's light ground: the rows lie over the mirrored picture,
    // whatever its colours.
    m_title->setAutoFillBackground(true);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::Window, QColor::fromRgbF(0.9686f, 0.9686f, 0.9686f, 1.0f));
    m_title->setPalette(titlePalette);
    m_title->setIndent(8);
    for (const QString& key : cannedReplyKeys()) {
        auto* button = new ZRButton(this, std::make_unique<VQRejectMessageButtonCell>());
        button->setTitle(localizedString(key));
        connect(button, &ZRButton::clicked, this, [this](ZRButton* sender) { messageButtonClick(sender); });
        m_messageButtons << button;
    }
    connect(this, &platform::View::frameChanged, this, &CallForwardingSendRejectMessage::layOut);
    layOut();
    refresh();
}

// The phone sends numbers as it formats them ("010-1234-5678", "+1 555 0100"):
// only their leading integer tells a usable number from a withheld one.
bool CallForwardingSendRejectMessage::canReceiveMessage(const QString& number)
{
    qsizetype i = 0;
    while (i < number.size() && number.at(i).isSpace())
        ++i;
    if (i < number.size() && number.at(i) == QLatin1Char('-'))
        return false;
    if (i < number.size() && number.at(i) == QLatin1Char('+'))
        ++i;
    for (; i < number.size() && number.at(i) >= QLatin1Char('0') && number.at(i) <= QLatin1Char('9'); ++i) {
        if (number.at(i) != QLatin1Char('0'))
            return true;
    }
    return false;
}

void CallForwardingSendRejectMessage::refresh() { setVisible(canReceiveMessage(phoneNumber())); }

void CallForwardingSendRejectMessage::layOut()
{
    const QRectF box = bounds();
    const double row = rowHeightFor(box.height());
    // The title on top, the replies below it, all from the top edge down.
    double y = box.height() - row;
    platform::View::setFrameOf(m_title, {0, y, box.width(), row});
    for (ZRButton* button : m_messageButtons) {
        y -= row + kRowGap;
        platform::View::setFrameOf(button, {0, y, box.width(), row});
    }
}

void CallForwardingSendRejectMessage::messageButtonClick(ZRButton* button)
{
    const QString number = phoneNumber();
    if (!canReceiveMessage(number)) {
        // The caller left while the rows showed: no one can take the reply.
        VQ_LOG_INFO(kTag) << "No caller number for a reply; nothing sent";
        refresh();
        return;
    }
    platform::NotificationCenter::defaultCenter().post(
        kRejectCallNotification, nullptr, {{kMessageTextKey, button->title()}, {kPhoneNumberKey, number}});
}
