// The simulated phone's side of Wi-Fi discovery: it announces itself, hears the
// computer's broadcasts, answers connect requests and sends its own, all on
// loopback. Its text and its crypto (OpenSSL) are written apart from the
// computer's, so that a misreading shared by both cannot pass unseen.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTcpServer;
class QUdpSocket;

namespace phonesim {

class WLanDiscoveryPhone : public QObject {
    Q_OBJECT
public:
    struct Identity {
        QString mac = QStringLiteral("a4:5e:60:c1:22:33");
        QString name = QStringLiteral("Meadow Sim");
        QString ip = QStringLiteral("127.0.0.1");
        QString deviceType = QStringLiteral("PHONE");
    };
    enum class Answer { Ok, Fail };

    explicit WLanDiscoveryPhone(const QString& sharedText, QObject* parent = nullptr);
    ~WLanDiscoveryPhone() override;

    // The phone app's own derivation of the discovery key, and its cipher.
    static QByteArray deriveKey(const QString& sharedText);
    static QByteArray encrypt(const QByteArray& key, const QByteArray& plain);
    // Strict: the padding must be sound and is removed.
    static std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& cipher);
    // The nine fields, each followed by the separator.
    static QByteArray text(const QString& event, const Identity& identity, const QString& portField);

    // Hears broadcasts on broadcastAddress and connect requests on
    // requestAddress, on the given ports (0: the system chooses).
    bool start(const QHostAddress& broadcastAddress = QHostAddress(QStringLiteral("127.0.0.255")),
               const QHostAddress& requestAddress = QHostAddress(QHostAddress::LocalHost), quint16 broadcastPort = 0,
               quint16 requestPort = 0);
    quint16 broadcastPort() const;
    quint16 requestPort() const;

    // One encrypted JOIN or LEAVE to the computer's announcement port on 127.0.0.1.
    void announce(const QString& event, const Identity& identity, quint16 computerPort) const;
    void sendDatagram(const QByteArray& datagram, quint16 computerPort) const;
    // A plain-text connect request with the phone's two-byte terminator.
    void requestConnection(quint16 computerPort, const Identity& bodyIdentity);

    // How the next connect requests are answered, and the record the answer carries.
    Answer answer = Answer::Ok;
    Identity answerIdentity;

    // The computer's broadcasts as their fields (none when undecryptable).
    QList<std::optional<QStringList>> broadcasts;
    // The connect requests the computer sent, as received.
    QStringList requests;

private:
    QByteArray m_key;
    QUdpSocket* m_broadcastSocket = nullptr;
    QUdpSocket* m_sendSocket = nullptr;
    QTcpServer* m_requestServer = nullptr;
};

} // namespace phonesim
