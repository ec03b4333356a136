// The expanded view of a notification that can be answered from the desktop:
// one message with call-back and reply buttons (kinds 0 and 1), the typing
// form (kind 2), or the list of several messages (kind 3).
#pragma once

#include "phone_features/VQExpandableNotificationDBView.h"
#include "phone_features/VQFlexibleControls.h"
#include "phone_features/VQTypingMessageTextfield.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/ZRButton.h"

// One message of the list, with its call-back and reply buttons.
class ReplyTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit ReplyTableRowView(const SubNotification& child, QWidget* parent = nullptr);
    ZRTextField* titleTextField() const { return m_titleTextField; }
    ZRTextField* desTextField() const { return m_desTextField; }
    ZRButton* callButton() const { return m_callButton; }
    ZRButton* replyButton() const { return m_replyButton; }

private:
    ZRTextField* m_titleTextField;
    ZRTextField* m_desTextField;
    ZRButton* m_callButton;
    ZRButton* m_replyButton;
};

class VQReplyMessageView : public VQExpandableNotificationDBView, public VQTypingMessageOwnerDelegate {
    Q_OBJECT
public:
    enum Kind { MissedCall = 0, Message = 1, Typing = 2, List = 3 };
    static constexpr double kRowHeight = 36;

    explicit VQReplyMessageView(QWidget* parent = nullptr);

    void setNotify(const VQNotification::Ptr& record) override;
    void setReplyExpandableViewTypeAndIsCall(int kind, bool isCall);
    void setReplyExpandableViewType(int kind);
    int kind() const { return m_kind; }
    bool isCall() const { return m_isCall; }
    int messageIndex() const { return m_messageIndex; }

    void sendCallMessage(QWidget* sender);
    void sendReplyMessage(QWidget* sender);
    void backExpandableView();
    void textFieldBeginEdit() override;
    void updateFrame();

    VQTextView* contentMessage() const { return m_contentMessage; }
    ZRButton* buttonClose() const { return m_buttonClose; }
    ZRButton* voiceCallButton() const { return m_voiceCallButton; }
    ZRButton* replyButton() const { return m_replyButton; }
    ZRButton* backButton() const { return m_backButton; }
    VQTypingMessageOnExpandNotiTextField* typingMessageTextField() const { return m_typingMessageTextField; }
    QWidget* summaryView() const { return m_summaryView; }
    ZRTextField* summaryText() const { return m_summaryText; }
    VQFlexibleTableView* tableMessages() const { return m_tableMessages; }

protected:
    void leaveEvent(QEvent* event) override;
    void layoutHeader() override;

private:
    // Places the parts of the current kind from the bottom edge up and sets
    // the view's (and the attached window's) height to hold them.
    void placeParts();
    void setViewHeight(double height);

    VQTextView* m_contentMessage;
    ZRButton* m_buttonClose;
    ZRButton* m_voiceCallButton;
    ZRButton* m_replyButton;
    ZRButton* m_backButton;
    VQTypingMessageOnExpandNotiTextField* m_typingMessageTextField;
    QWidget* m_summaryView;
    ZRTextField* m_summaryText;
    VQFlexibleTableView* m_tableMessages;
    int m_kind = MissedCall;
    double m_lastContentHeight = 16;
    double m_lastListHeight = kRowHeight;
    double m_contentHeight = 16;
    double m_listHeight = kRowHeight;
    bool m_isCall = false;
    int m_messageIndex = 0;
    QRectF m_timerFrame;
};
