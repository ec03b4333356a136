// The simulated phone's mirroring behaviour over IDC, on top of IDCPhone: it
// answers enable requests (with answers that fit or not) and sends what a
// phone sends during mirroring: state changes, clipboard text, file counts and
// lists (also split over several messages), shared addresses, media shares
// and notices. Its own messages leave one at a time, in order.
#pragma once

#include "IDCPhone.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <vector>

namespace phonesim {

// The two numbers of the phone's enable answer as they travel: request result
// (-1 error, 0 unknown, 1 complete) and source status (0 not connected,
// 1 connecting, 2 connected, 3 disconnecting, 4 failed, 5 paused).
struct IDCEnableAnswer {
    int result = 1;
    int status = 1;
};

class IDCPhoneMirroring : public QObject {
    Q_OBJECT
public:
    static constexpr IDCEnableAnswer Fitting{1, 1};
    static constexpr IDCEnableAnswer Connected{1, 2};

    explicit IDCPhoneMirroring(IDCPhone& phone, QObject* parent = nullptr);

    // Each enable request is answered with the next of these; the last repeats.
    // None: requests go unanswered.
    void setEnableAnswers(std::vector<IDCEnableAnswer> answers) { m_answers = std::move(answers); }
    int enableRequests() const { return m_enableRequests; }

    // What the phone sends by itself; the state numbers are 3 sink, 4 idle,
    // 5 source work, 6 multi-window.
    void sendEnableAnswer(IDCEnableAnswer answer);
    void sendSourceState(int state);
    void sendClipboard(const QString& text);
    void sendFileCount(int count);
    void sendDragCount(int count);
    // One list message of these descriptions, after a root piece when root is given.
    void sendFileList(const QStringList& descriptions, const QString& root = {});
    // A count message, then the descriptions in messages of at most perMessage each.
    void sendSplitFileList(const QStringList& descriptions, int perMessage, const QString& root = {});
    void sendUrlShare(const QString& address);
    void sendMediaShare(const QString& description);
    void sendMessage(const QString& mainCommand, const QString& subCommand, const QString& parameter,
                     const QString& commandType = QStringLiteral("EVENT"));

    // A file description as the phone writes it.
    static QString fileDescription(const QString& serverAddress, const QString& path, const QString& name, qint64 size,
                                   const QString& mimeType = QStringLiteral("image/jpeg"));
    // Messages this phone has written and the computer has taken.
    int sentMessages() const { return m_sent; }

private:
    void didReceive();
    void sendNext();

    IDCPhone& m_phone;
    std::vector<IDCEnableAnswer> m_answers;
    std::size_t m_nextAnswer = 0;
    int m_enableRequests = 0;
    std::size_t m_seen = 0;
    std::deque<QByteArray> m_pending;
    bool m_sending = false;
    int m_sent = 0;
};

} // namespace phonesim
