// The phone's file sending and receiving on the sharing channel.
#include "KMSPhoneFiles.h"

#include "KMSPhoneFraming.h"

#include <utility>

namespace phonesim::kms {

KMSPhoneFileReceiver::KMSPhoneFileReceiver(KMSPhone& phone, QString folder) : m_phone(phone), m_folder(std::move(folder))
{
    connect(&phone, &KMSPhone::messageReceived, this, &KMSPhoneFileReceiver::onMessage);
}

KMSPhoneFileReceiver::~KMSPhoneFileReceiver()
{
    // The hold lives in the phone and would outlast this object, leaving the file connection
    // stalled. The phone must therefore still exist when the receiver is destroyed.
    if (m_waitingForCancelAnswer)
        m_phone.holdReading(Channel::File, false);
}

void KMSPhoneFileReceiver::onMessage(const ReceivedMessage& message)
{
    // With 3000 of 4096 announced bytes in, an end or a next start is set aside until the rest
    // arrives. Types 43 and 44 are let through, so a cancel can close the file and free the held
    // messages.
    if ((message.type == 40 || message.type == 42) && awaitingData()) {
        m_held.push_back(message);
        return;
    }
    if (message.type == 41 && !m_file.isOpen()) {
        m_early.push_back(message);
        return;
    }
    handle(message);
    // A cancel ends the file short; otherwise the data is now complete.
    while (!m_held.empty() && !awaitingData()) {
        const ReceivedMessage next = m_held.front();
        m_held.erase(m_held.begin());
        handle(next);
    }
}

void KMSPhoneFileReceiver::handle(const ReceivedMessage& message)
{
    switch (message.type) {
    case 40: {
        if (message.payload.size() < 16)
            return;
        const quint64 length = readBigEndian64(message.payload, 0);
        const QString name = QString::fromUtf8(message.payload.mid(16));
        m_events << QStringLiteral("40:%1:%2").arg(name).arg(length);
        // Closed first because a QFile must not get a new name while it is open.
        m_file.close();
        // Only the last component: the phone keeps no folders of the computer.
        m_file.setFileName(QDir(m_folder).filePath(name.section(u'/', -1)));
        m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        m_received = 0;
        m_length = qint64(length);
        m_cancelSent = false;
        // Runs after the counters are reset, so that early data counts towards this file. The
        // exchange empties the list before the replay.
        for (const ReceivedMessage& data : std::exchange(m_early, {}))
            handle(data);
        break;
    }
    case 41:
        m_events << QStringLiteral("41:%1").arg(message.payload.size());
        m_file.write(message.payload);
        m_received += message.payload.size();
        // The count is per file, and a negative limit turns the cancel off. With a limit of 2000
        // and pieces of 1024, the second piece brings the count to 2048 and triggers it. The hold
        // comes first, so the file connection is already stopped when type 45 leaves.
        if (m_cancelAfter >= 0 && m_received >= m_cancelAfter && !m_cancelSent) {
            m_cancelSent = true;
            m_waitingForCancelAnswer = true;
            m_phone.holdReading(Channel::File, true);
            m_phone.send(Channel::Main, 45);
        }
        break;
    case 42:
        m_events << QStringLiteral("42:") + QString::fromUtf8(message.payload);
        m_file.close();
        m_completed << QString::fromUtf8(message.payload);
        break;
    case 43:
    case 44:
        m_events << QString::number(message.type);
        m_file.close();
        if (message.type == 44 && std::exchange(m_waitingForCancelAnswer, false))
            m_phone.holdReading(Channel::File, false);
        break;
    default:
        break;
    }
}

void sendFile(KMSPhone& phone, const QString& name, const QByteArray& bytes, bool protect, qint64 announcedLength,
              bool sendEnd)
{
    // A negative announcedLength stands for the real size; any other value is announced as given,
    // however many bytes follow.
    const quint64 length = announcedLength < 0 ? static_cast<quint64>(bytes.size()) : static_cast<quint64>(announcedLength);
    phone.send(Channel::File, 40, bigEndian64(length) + QByteArray(8, '\0') + name.toUtf8());
    for (qsizetype at = 0; at < bytes.size(); at += 1024)
        phone.send(Channel::File, 41, bytes.mid(at, 1024), protect);
    if (sendEnd)
        phone.send(Channel::File, 42, name.toUtf8());
}

} // namespace phonesim::kms
