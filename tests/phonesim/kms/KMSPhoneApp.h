// The phone app's sharing side as the phonesim program plays it: the phone's
// endpoints on its address, its screen size once the computer's channel is up,
// the computer's file offers accepted into a folder, and files the phone
// offers to the computer, sent once the computer accepts them.
#pragma once

#include "KMSPhoneFiles.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QSize>
#include <QTimer>

#include <deque>
#include <map>

#include <memory>

namespace phonesim::kms {

class KMSPhoneApp : public QObject {
    Q_OBJECT
public:
    KMSPhoneApp(KMSPhoneOptions options, QString receiveFolder, QSize screen = QSize(1080, 1920));

    bool listen(const QHostAddress& address, quint16 mainPort, quint16 filePort, quint16 udpPort);
    // Offers the files (by base name) to the computer.
    // sendOnly >= 0: each file is announced whole but ends after that many
    // bytes, as a phone whose read of the file broke off.
    void offerFiles(const QStringList& paths, qint64 sendOnly = -1);

    KMSPhone& phone() { return m_phone; }
    const KMSPhoneFileReceiver& receiver() const { return m_receiver; }

signals:
    void offerAnswered(quint32 transferId, bool accepted);
    // The computer gave up receiving the phone's files (type 45).
    void receiveCancelled();

private:
    struct Assembly {
        bool collecting = false;
        quint32 requestId = 0;
        QByteArray body;
    };
    void onMessage(const ReceivedMessage& message);
    void handleRequest(quint32 requestId, const QJsonObject& body);
    void handleResponse(const QJsonObject& body);
    bool protects() const { return m_options.wifi && m_phone.isKeyExchanged(); }
    void sendSomeOfTheFiles();

    // A file accepted by the computer and still going out.
    struct Outgoing {
        QString name;
        QByteArray bytes; // what is sent: all of the file, or its first part
        qint64 announced = 0;
        qsizetype sent = -1; // -1 until its start message is out
    };

    KMSPhoneOptions m_options;
    KMSPhone m_phone;
    KMSPhoneFileReceiver m_receiver;
    QSize m_screen;
    Assembly m_requests;
    Assembly m_responses;
    quint32 m_nextRequestId = 1;
    quint32 m_nextTransferId = 1;
    // The offers still waiting for the computer's answer, by transfer id: a
    // later offer the computer refuses leaves an earlier one's answer to come.
    struct Offer {
        QStringList paths;
        qint64 sendOnly = -1;
    };
    std::map<quint32, Offer> m_offers;
    std::deque<Outgoing> m_outgoing;
    QTimer m_sender;
};

} // namespace phonesim::kms
