// The phonesim program's call side on the main channel and its media on loopback.
#include "PhonesimCall.h"

#include "MainChannelPhoneServer.h"
#include "VoiceMediaPeer.h"
#ifdef PHONESIM_HAVE_SILK
#include "PhoneSilkMedia.h"
#else
namespace phonesim {
class PhoneSilkMedia {}; // a build without SILK answers every call in G.711
} // namespace phonesim
#endif

#include <QNetworkDatagram>

#include <cmath>
#include <cstdio>
#include <utility>

namespace phonesim {

namespace {

// The phone's ends of the call audio: it receives on 13700 (RTCP 13701) and
// sends to the computer's 13600.
constexpr quint16 kComputerReceivePort = 13600;

// Seconds of a 440 Hz tone: the caller's voice.
std::vector<int16_t> tone(int rate, int seconds)
{
    std::vector<int16_t> pcm(std::size_t(rate) * std::size_t(seconds));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 440 * double(i) / rate));
    return pcm;
}

#ifdef PHONESIM_HAVE_SILK
// The frequency, on a 10 Hz grid from 100 to 4000 Hz, of the loudest sine
// in the samples.
int loudestFrequency(const std::vector<int16_t>& samples, int rate, double* amplitude)
{
    int best = 0;
    *amplitude = 0;
    for (int hz = 100; hz <= 4000; hz += 10) {
        const double a = toneAmplitude(samples, rate, hz);
        if (a > *amplitude) {
            *amplitude = a;
            best = hz;
        }
    }
    return best;
}
#endif

} // namespace

PhonesimCall::PhonesimCall(MainChannelPhoneServer& phone, const QHostAddress& address, Say say)
    : m_phone(phone)
    , m_address(address)
    , m_say(std::move(say))
{
    connect(&m_rtp, &QUdpSocket::readyRead, this, [this] { readAudio(); });
    connect(&m_rtcp, &QUdpSocket::readyRead, this, [this] {
        while (m_rtcp.hasPendingDatagrams())
            m_rtcp.receiveDatagram();
    });
}

PhonesimCall::~PhonesimCall()
{
    // The sender ends with its tone.
    if (m_sender.joinable())
        m_sender.join();
}

quint16 PhonesimCall::receiveBehindLink(std::function<quint16()> route)
{
    m_linkRoute = std::move(route);
    if (!m_rtp.bind(m_address, 0))
        std::fprintf(stderr, "phonesim: no port for the call audio on %s\n", qPrintable(m_address.toString()));
    return m_rtp.localPort();
}

void PhonesimCall::ring(const QString& number, const QString& name)
{
    m_caller.number = number.isEmpty() ? PhoneCaller().number : number;
    m_caller.name = name.isEmpty() ? m_caller.number : name;
    m_ringing = true;
    m_offHook = false;
    m_phone.sendEnvelope(callStateEnvelope(QStringLiteral("Ringing"), m_caller));
    m_say(QStringLiteral("call ringing from %1").arg(m_caller.number));
}

void PhonesimCall::hangUp()
{
    if (!m_ringing && !m_offHook) {
        m_say(QStringLiteral("no call to hang up"));
        return;
    }
    m_ringing = m_offHook = false;
    m_phone.sendEnvelope(callStateEnvelope(QStringLiteral("Idle"), m_caller));
    m_say(QStringLiteral("call ended on the phone"));
    stopAudio();
}

void PhonesimCall::handleEnvelope(const QVariantMap& envelope)
{
    PhoneCallLog log;
    log.record(envelope);
    if (log.requests().isEmpty())
        return;
    const PhoneCallRequest& request = log.requests().first();
    if (request.action == QLatin1String("ACCEPT") && m_ringing) {
        // The phone answers the call and tells the computer it is off hook.
        m_ringing = false;
        m_offHook = true;
        m_say(QStringLiteral("call accepted on the computer"));
        m_phone.sendEnvelope(callStateEnvelope(QStringLiteral("Offhook"), m_caller));
    } else if (request.action == QLatin1String("REJECT") && m_ringing) {
        m_ringing = false;
        m_say(QStringLiteral("call rejected on the computer"));
        m_phone.sendEnvelope(callStateEnvelope(QStringLiteral("Idle"), m_caller));
    } else if (request.action == QLatin1String("START")) {
        startAudio(request.object);
    } else if (request.action == QLatin1String("MESSAGE")) {
        // The phone texts the caller for the computer.
        m_say(QStringLiteral("call message to %1: %2")
                  .arg(request.object.value(QStringLiteral("Recipient")).toString(),
                       request.object.value(QStringLiteral("Message")).toString()));
    } else if (request.action == QLatin1String("STOP")) {
        m_say(QStringLiteral("call audio stop asked by the computer"));
        stopAudio();
    } else {
        m_say(QStringLiteral("call request %1").arg(request.action));
    }
}

void PhonesimCall::startAudio(const QVariantMap& object)
{
    const QByteArray key = object.value(QStringLiteral("SrtpKey")).toString().toLatin1();
    m_say(QStringLiteral("call audio start asked by the computer: codec %1, the computer at %2:%3")
              .arg(object.value(QStringLiteral("Codec")).toString(), object.value(QStringLiteral("SinkIp")).toString(),
                   object.value(QStringLiteral("SendPort")).toString()));
    stopAudio();
    m_packets = 0;
    m_audioRunning = true;
    // Behind a link the receive socket is bound already, and its RTCP goes nowhere the link leads.
    const bool bound = m_linkRoute ? m_rtp.state() == QAbstractSocket::BoundState && m_rtcp.bind(m_address, 0)
                                   : m_rtp.bind(m_address, kPhoneReceivePort) && m_rtcp.bind(m_address, kPhoneReceivePort + 1);
    if (!bound) {
        std::fprintf(stderr, "phonesim: cannot take %s:%u for the call audio\n", qPrintable(m_address.toString()),
                     unsigned(kPhoneReceivePort));
        if (!m_linkRoute)
            m_rtp.close();
        m_rtcp.close();
    }
    // The call's 30-symbol key is the SRTP master key and salt as it stands.
    if (key.size() != 30) {
        std::fprintf(stderr, "phonesim: the call's key is not 30 symbols; no audio to the computer\n");
        return;
    }
    const quint16 computerPort = m_linkRoute ? m_linkRoute() : kComputerReceivePort;
    if (computerPort == 0) {
        std::fprintf(stderr, "phonesim: the link has no forward for the call audio; none to the computer\n");
        return;
    }
    if (m_sender.joinable())
        m_sender.join();
#ifdef PHONESIM_HAVE_SILK
    // A phone answers in the codec the computer chose.
    if (object.value(QStringLiteral("Codec")).toString() == QLatin1String("SILK")) {
        m_silk = std::make_unique<PhoneSilkMedia>(key.toStdString());
        m_heardReported = false;
        m_sender = std::thread([key = key.toStdString(), computerPort] {
            std::string error;
            if (!PhoneSilkMedia::send(key, tone(PhoneSilkMedia::kRate, 8), computerPort, &error))
                std::fprintf(stderr, "phonesim: call audio to the computer failed: %s\n", error.c_str());
        });
        return;
    }
#endif
    VoiceMediaConfig config;
    config.codec = VoiceMediaConfig::Codec::Pcmu;
    config.srtpKeyBase64 = key.toBase64().toStdString();
    config.realTime = true;
    m_sender = std::thread([config, computerPort] {
        std::string error;
        if (!VoiceMediaPeer::send(config, tone(8000, 8), computerPort, &error))
            std::fprintf(stderr, "phonesim: call audio to the computer failed: %s\n", error.c_str());
    });
}

void PhonesimCall::stopAudio()
{
    if (std::exchange(m_audioRunning, false))
        m_say(QStringLiteral("call audio ended: %1 RTP packets from the computer").arg(m_packets));
    // Behind a link the receive socket stays: the link leads the phone's port to it.
    if (!m_linkRoute)
        m_rtp.close();
    m_rtcp.close();
#ifdef PHONESIM_HAVE_SILK
    m_silk.reset();
#endif
}

void PhonesimCall::readAudio()
{
    while (m_rtp.hasPendingDatagrams()) {
        const QByteArray packet = m_rtp.receiveDatagram().data();
        if (!m_audioRunning)
            continue;
        // RTP version 2 with at least its fixed header.
        if (packet.size() < 12 || (quint8(packet[0]) >> 6) != 2)
            continue;
        if (m_packets++ == 0)
            m_say(QStringLiteral("call audio from the computer: RTP payload type %1").arg(quint8(packet[1]) & 0x7f));
#ifdef PHONESIM_HAVE_SILK
        if (!m_silk || m_heardReported)
            continue;
        if (!m_silk->take(reinterpret_cast<const uint8_t*>(packet.constData()), std::size_t(packet.size()))) {
            m_heardReported = true;
            m_say(QStringLiteral("call audio from the computer: a packet failed its SRTP check or was no SILK"));
            continue;
        }
        // One second heard after the first, once the computer's capture has settled.
        const std::vector<int16_t>& heard = m_silk->heard();
        if (heard.size() >= std::size_t(2 * PhoneSilkMedia::kRate)) {
            m_heardReported = true;
            const std::vector<int16_t> second(heard.begin() + PhoneSilkMedia::kRate, heard.begin() + 2 * PhoneSilkMedia::kRate);
            double amplitude = 0;
            const int hz = loudestFrequency(second, PhoneSilkMedia::kRate, &amplitude);
            m_say(QStringLiteral("call audio from the computer: loudest at %1 Hz, amplitude %2").arg(hz).arg(qRound(amplitude)));
        }
#endif
    }
}

} // namespace phonesim
