// The phone's side of file transfers on the sharing channel: it receives
// uploads into a folder (and may refuse one with type 45), and sends files
// as types 40, 41 and 42 at full speed, with hostile variants.
#pragma once

#include "KMSPhone.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <vector>

namespace phonesim::kms {

class KMSPhoneFileReceiver : public QObject {
    Q_OBJECT
public:
    KMSPhoneFileReceiver(KMSPhone& phone, QString folder);
    ~KMSPhoneFileReceiver() override;

    // Sends type 45 on the main connection once this many bytes of one upload
    // arrived, then takes nothing more from the file connection until the
    // computer's answer (type 44): the cancel always meets the upload it cancels.
    void setReceiveCancelAfterBytes(qint64 bytes) { m_cancelAfter = bytes; }

    // "40:name:length", "41:size", "42:name", "43", "44" in the order of the
    // transfer: the start and end messages travel on the main connection and
    // the data on the file connection, so a start or end that overtakes the
    // current file's last data waits until the announced bytes are in, and
    // data that overtakes its file's start waits for that start.
    const QStringList& events() const { return m_events; }
    // Files completed by a 42, by name.
    const QStringList& completed() const { return m_completed; }

private:
    void onMessage(const ReceivedMessage& message);
    void handle(const ReceivedMessage& message);
    bool awaitingData() const { return m_file.isOpen() && m_received < m_length; }

    KMSPhone& m_phone;
    const QString m_folder;
    QFile m_file;
    qint64 m_received = 0;
    qint64 m_length = 0;
    std::vector<ReceivedMessage> m_held;
    std::vector<ReceivedMessage> m_early; // data before its file's start
    qint64 m_cancelAfter = -1;
    bool m_cancelSent = false;
    bool m_waitingForCancelAnswer = false;
    QStringList m_events;
    QStringList m_completed;
};

// One file's messages as the phone sends them; protect the data on Wi-Fi.
void sendFile(KMSPhone& phone, const QString& name, const QByteArray& bytes, bool protect,
              qint64 announcedLength = -1, bool sendEnd = true);

} // namespace phonesim::kms
