// The phonesim program's calls: an incoming call rings on a command, the
// computer's accept takes it off hook, and once the computer asks for the
// call's audio the phone counts the RTP the computer sends to its receive
// port and sends a tone back to the computer's, on SRTP with the call's key.
// In a SILK call (the computer's choice) the phone also deciphers and decodes
// what it receives and tells the loudest frequency it hears.
#pragma once

#include "PhoneCallSide.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <thread>

namespace phonesim {

class MainChannelPhoneServer;
class PhoneSilkMedia;

class PhonesimCall : public QObject {
    Q_OBJECT
public:
    using Say = std::function<void(const QString& line)>;

    PhonesimCall(MainChannelPhoneServer& phone, const QHostAddress& address, Say say);
    ~PhonesimCall() override;

    // "call NUMBER [NAME]": the phone rings.
    void ring(const QString& number, const QString& name);
    // The call ends on the phone.
    void hangUp();
    // Every envelope the computer sends; the "CallForward" requests act.
    void handleEnvelope(const QVariantMap& envelope);
    // A phone on a cable: the call's audio is received on a free port, taken
    // now and kept, which the link leads the phone's receive port to, and is
    // sent through the link's datagram pair that route names (0 while the
    // daemon has opened none). Answers the receive socket's port.
    quint16 receiveBehindLink(std::function<quint16()> route);
    static constexpr quint16 kPhoneReceivePort = 13700;

private:
    void startAudio(const QVariantMap& object);
    void stopAudio();
    void readAudio();

    MainChannelPhoneServer& m_phone;
    QHostAddress m_address;
    Say m_say;
    PhoneCaller m_caller;
    bool m_ringing = false;
    bool m_offHook = false;
    QUdpSocket m_rtp;
    QUdpSocket m_rtcp;
    std::function<quint16()> m_linkRoute;
    bool m_audioRunning = false;
    qint64 m_packets = 0;
    std::unique_ptr<PhoneSilkMedia> m_silk;
    bool m_heardReported = false;
    std::thread m_sender;
};

} // namespace phonesim
