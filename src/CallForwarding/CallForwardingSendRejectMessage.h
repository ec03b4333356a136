// The reject-with-message rows of the call view over the mirrored screen: a
// title and the canned replies; a pressed reply is posted as "REJECT_CALL"
// with the caller's number, for the mirroring session to send.
#pragma once

#include "platform/View.h"

#include <QList>
#include <QStringList>

#include <functional>

class QLabel;
class ZRButton;

class CallForwardingSendRejectMessage : public platform::View {
    Q_OBJECT
public:
    static const QString kRejectCallNotification; // "REJECT_CALL"
    static const QString kMessageTextKey; // "MESSAGE_TEXT"
    static const QString kPhoneNumberKey; // "PHONE_NUMBER"
    // The canned replies' string keys, in their order here and in the
    // incoming-call window.
    static const QStringList& cannedReplyKeys();
    // The title and four rows of 24 points with 2 between them.
    static constexpr double kMaxHeight = 5 * 24 + 4 * 2;

    explicit CallForwardingSendRejectMessage(QWidget* parent = nullptr);

    // Where the caller's number is read at each press and refresh; none reads
    // an empty number.
    void setPhoneNumberSource(std::function<QString()> source) { m_phoneNumber = std::move(source); }
    QString phoneNumber() const { return m_phoneNumber ? m_phoneNumber() : QString(); }
    // Shown only while the caller's number can take a message.
    void refresh();
    // Not empty, and not a number of 0 or below (the phone's mark of a withheld caller).
    static bool canReceiveMessage(const QString& number);

    QLabel* titleText() const { return m_title; }
    const QList<ZRButton*>& messageButtons() const { return m_messageButtons; }

private:
    void layOut();
    void messageButtonClick(ZRButton* button);

    std::function<QString()> m_phoneNumber;
    QLabel* m_title = nullptr;
    QList<ZRButton*> m_messageButtons;
};
