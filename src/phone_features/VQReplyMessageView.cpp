// Kinds change by the user's actions: 0 or 1 to 2 (reply), 3 to 2 (a row's
// reply, which also picks the message), 2 back to 3 or closed.
#include "phone_features/VQReplyMessageView.h"

#include "common/LocalExtensions.h"
#include "phone_features/NotificationDetail.h"
#include "phone_features/NotificationViewServices.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QVBoxLayout>

namespace {

ZRButton* dashboardButton(int kind, QWidget* parent)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(kind);
    return new ZRButton(parent, std::move(cell));
}

ZRButton* bubbleButton(int kind, const QString& title, QWidget* parent)
{
    auto cell = std::make_unique<VQBubblePopupButtonCell>();
    cell->setBubblePopupButtonType(kind);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setTitle(title);
    return button;
}

ZRTextField* smallField(const QString& text, bool bold, QWidget* parent)
{
    auto* field = new ZRTextField(text, parent);
    field->setTextFormat(Qt::PlainText);
    QFont font = field->font();
    font.setPointSizeF(9);
    font.setBold(bold);
    field->setFont(font);
    return field;
}

} // namespace

ReplyTableRowView::ReplyTableRowView(const SubNotification& child, QWidget* parent)
    : QWidget(parent),
      m_titleTextField(smallField(child.value(SubNotificationKey::kTitle).toString(), true, this)),
      m_desTextField(smallField(child.value(SubNotificationKey::kDescription).toString(), false, this)),
      m_callButton(dashboardButton(18, this)),
      m_replyButton(dashboardButton(19, this))
{
    m_titleTextField->setGeometry(0, 2, 250, 16);
    m_desTextField->setGeometry(0, 18, 250, 16);
    m_callButton->setGeometry(262, 6, 24, 24);
    m_replyButton->setGeometry(290, 6, 24, 24);
}

VQReplyMessageView::VQReplyMessageView(QWidget* parent)
    : VQExpandableNotificationDBView(kHeaderHeight + 57, parent),
      m_contentMessage(new VQTextView(this)),
      m_buttonClose(dashboardButton(21, this)),
      m_voiceCallButton(bubbleButton(1, localizedString(QStringLiteral("NAS_NOTIFICATION_VOICE_CALL")), this)),
      m_replyButton(bubbleButton(2, QString(), this)),
      m_backButton(dashboardButton(20, this)),
      m_typingMessageTextField(new VQTypingMessageOnExpandNotiTextField(this)),
      m_summaryView(new QWidget(this)),
      m_summaryText(smallField(QString(), false, m_summaryView)),
      m_tableMessages(new VQFlexibleTableView(kRowHeight, this))
{
    m_summaryText->setGeometry(0, 0, int(kContentWidth), 13);
    m_typingMessageTextField->setOwnerDelegate(this);
    m_typingMessageTextField->setPlaceholderText(localizedString(QStringLiteral("NAS_ENTER_MESSAGE")));
    m_tableMessages->setRowFactory([this](int row) -> QWidget* {
        auto* rowView = new ReplyTableRowView(children().at(row));
        connect(rowView->callButton(), &ZRButton::clicked, this, [this](ZRButton* b) { sendCallMessage(b); });
        connect(rowView->replyButton(), &ZRButton::clicked, this, [this](ZRButton* b) { sendReplyMessage(b); });
        if (!notificationviews::isSupportCall())
            m_isCall = false;
        rowView->callButton()->setHidden(!m_isCall);
        return rowView;
    });
    connect(m_voiceCallButton, &ZRButton::clicked, this, [this](ZRButton* b) { sendCallMessage(b); });
    connect(m_replyButton, &ZRButton::clicked, this, [this](ZRButton* b) { sendReplyMessage(b); });
    connect(m_backButton, &ZRButton::clicked, this, [this] { backExpandableView(); });
    connect(m_buttonClose, &ZRButton::clicked, this, [this] {
        if (delegate())
            delegate()->closeExpandableView();
    });
    setReplyExpandableViewType(MissedCall);
}

void VQReplyMessageView::setNotify(const VQNotification::Ptr& record)
{
    VQExpandableNotificationDBView::setNotify(record);
    setChildrenList(record ? record->subNotifies() : QList<SubNotification>());
}

void VQReplyMessageView::setReplyExpandableViewTypeAndIsCall(int kind, bool isCall)
{
    m_isCall = isCall;
    setReplyExpandableViewType(kind);
}

void VQReplyMessageView::setReplyExpandableViewType(int kind)
{
    m_kind = kind;
    m_backButton->hide();
    m_typingMessageTextField->hide();
    m_typingMessageTextField->clear();
    m_tableMessages->hide();
    m_replyButton->hide();
    if (!notificationviews::isSupportCall())
        m_isCall = false;
    m_voiceCallButton->setHidden(!m_isCall);
    m_contentMessage->hide();
    m_buttonClose->hide();
    m_summaryView->hide();
    m_replyButton->setEnabled(true);
    setType(0);
    const QSizeF size = bounds().size();
    m_timerFrame = QRectF(size.width() - 64, size.height() - 30, 54, 18);

    switch (kind) {
    case MissedCall:
    case Message:
        m_replyButton->setTitle(localizedString(QStringLiteral("NAS_NOTIFICATION_TEXT_MESSAGE")));
        m_replyButton->show();
        m_contentMessage->show();
        m_messageIndex = 0;
        if (kind == Message)
            m_contentMessage->detectAndAddLinks();
        break;
    case Typing: {
        m_voiceCallButton->hide();
        m_backButton->show();
        m_buttonClose->show();
        m_typingMessageTextField->show();
        m_typingMessageTextField->setFocus();
        m_replyButton->setEnabled(false);
        m_replyButton->setTitle(localizedString(QStringLiteral("NAS_SEND")));
        m_replyButton->show();
        const bool missedCall = notify() && notify()->notiType() == NotificationDetail::MissedCall;
        m_contentMessage->setHidden(missedCall);
        if (missedCall && children().size() == 1)
            notifyTitle()->setText(m_contentMessage->toPlainText());
        m_contentMessage->detectAndAddLinks();
        m_timerFrame = QRectF(size.width() - 64, size.height() - 50, 54, 18);
        setType(1);
        break;
    }
    case List:
        notifyTitle()->setText(notify() ? notify()->title() : QString());
        m_tableMessages->show();
        m_tableMessages->reloadData(int(children().size()));
        m_voiceCallButton->hide();
        m_summaryText->setText(notify() && !notify()->summaryText().isEmpty()
                                   ? notify()->summaryText()
                                   : QString::number(children().size()));
        m_summaryView->show();
        break;
    default:
        break;
    }
    placeParts();
    updateFrame();
}

void VQReplyMessageView::placeParts()
{
    const double width = bounds().width();
    double top = 9;
    if (m_kind == List) {
        setFrameOf(m_summaryView, QRectF(kContentX, 9, kContentWidth, 13));
        setFrameOf(m_tableMessages, QRectF(kContentX, 31, kContentWidth, m_listHeight));
        top = 31 + m_listHeight;
    } else {
        setFrameOf(m_voiceCallButton, QRectF(kContentX, 9, 110, 24));
        setFrameOf(m_replyButton, QRectF(width - 120, 9, 110, 24));
        top = 41;
        if (m_kind == Typing) {
            setFrameOf(m_typingMessageTextField, QRectF(kContentX, top, kContentWidth, 26));
            top += 34;
        }
        if (!m_contentMessage->isHidden()) {
            setFrameOf(m_contentMessage, QRectF(kContentX, top, kContentWidth, m_contentHeight));
            top += m_contentHeight;
        }
    }
    setViewHeight(top + kHeaderHeight + (m_kind == Typing ? 20 : 0));
}

void VQReplyMessageView::setViewHeight(double height)
{
    const double width = bounds().width();
    const double timerFromTop = bounds().height() - m_timerFrame.y();
    setHeight(height);
    m_timerFrame.moveTop(height - timerFromTop);
    if (QWidget* window = attachedWindow())
        window->resize(int(width), int(height + 5));
    layoutHeader();
}

void VQReplyMessageView::layoutHeader()
{
    VQExpandableNotificationDBView::layoutHeader();
    if (!m_backButton)
        return;
    const double h = bounds().height();
    const QRectF title = frameOf(notifyTitle());
    const bool back = !m_backButton->isHidden();
    setFrameOf(notifyTitle(), QRectF(back ? 75 : 54, title.y(), back ? 229 : 250, title.height()));
    setFrameOf(m_backButton, QRectF(52, h - 32, 20, 20));
    setFrameOf(m_buttonClose, QRectF(bounds().width() - 30, h - 30, 20, 20));
    if (!m_timerFrame.isEmpty())
        setFrameOf(notifyTimer(), m_timerFrame);
}

void VQReplyMessageView::updateFrame()
{
    double growth;
    if (children().size() < 2 || m_kind == Typing)
        growth = m_contentMessage->boundOfString().height() - m_lastContentHeight;
    else
        growth = m_tableMessages->naturalContentSize().height() - m_lastListHeight;
    if (growth != 0) {
        if (children().size() < 2 || m_kind == Typing)
            m_contentHeight += growth;
        else
            m_listHeight += growth;
        placeParts();
        m_lastContentHeight = m_contentHeight;
        m_lastListHeight = m_listHeight;
    }
    layoutHeader();
}

void VQReplyMessageView::sendCallMessage(QWidget* sender)
{
    m_messageIndex = m_tableMessages->isHidden() ? 0 : std::max(0, m_tableMessages->rowForView(sender));
    if (auto& send = notificationviews::services().sendReplyMessage)
        send(std::nullopt, m_messageIndex);
    if (delegate())
        delegate()->closeExpandableView();
}

void VQReplyMessageView::sendReplyMessage(QWidget* sender)
{
    switch (m_kind) {
    case List: {
        m_messageIndex = std::max(0, m_tableMessages->rowForView(sender));
        if (m_messageIndex < children().size()) {
            const SubNotification& child = children().at(m_messageIndex);
            notifyTitle()->setText(child.value(SubNotificationKey::kTitle).toString());
            m_contentMessage->setPlainText(child.value(SubNotificationKey::kDescription).toString());
        }
        setReplyExpandableViewType(Typing);
        break;
    }
    case Typing:
        if (auto& send = notificationviews::services().sendReplyMessage)
            send(m_typingMessageTextField->text(), m_messageIndex);
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("TRAYICON_NORMAL_CHANGE"));
        if (delegate())
            delegate()->closeExpandableView();
        break;
    default:
        setReplyExpandableViewType(Typing);
        break;
    }
    m_replyButton->setTitle(localizedString(QStringLiteral("NAS_SEND")));
}

void VQReplyMessageView::backExpandableView()
{
    if (children().size() > 1)
        setReplyExpandableViewType(List);
    else if (delegate())
        delegate()->closeExpandableView();
}

void VQReplyMessageView::textFieldBeginEdit()
{
    m_replyButton->setEnabled(!m_typingMessageTextField->text().isEmpty());
}

void VQReplyMessageView::leaveEvent(QEvent* event)
{
    if (m_kind == Typing) {
        QWidget::leaveEvent(event);
        return;
    }
    VQExpandableNotificationDBView::leaveEvent(event);
}
