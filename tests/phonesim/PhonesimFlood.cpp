// The flood's packets: the main channel's frames hold bytes that neither
// decipher nor parse, the stream's video holds NAL units that never finish a
// picture and bytes of no unit at all, and each IDC connection carries a few
// packets of text that names nothing. Each channel is written only while
// little of it waits unsent, so the phone's own memory stays small.
#include "PhonesimFlood.h"

#include "IDCPhoneCodec.h"
#include "MainChannelPhoneServer.h"
#include "PhoneStreamFraming.h"
#include "PhonesimMirroring.h"

#include <algorithm>

namespace phonesim {

namespace {

constexpr int kTickMs = 10;
// Written on a channel only while less than this waits unsent.
constexpr qint64 kMostUnsentMain = 64 * 1024;
constexpr qint64 kMostUnsentStream = 512 * 1024;
// Per tick at most: about 3 MB/s on the main channel, 6 MB/s on the stream.
constexpr int kMainFramesPerTick = 4;
constexpr int kStreamPacketsPerTick = 4;
constexpr int kIdcConnectionsInFlight = 2;
constexpr int kIdcPacketsPerConnection = 3;

} // namespace

PhonesimFlood::PhonesimFlood(MainChannelPhoneServer& mainChannel, PhonesimMirroring* mirroring, Say say)
    : m_mainChannel(mainChannel)
    , m_mirroring(mirroring)
    , m_say(std::move(say))
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void PhonesimFlood::start(int seconds)
{
    m_durationMs = qint64(std::max(0, seconds)) * 1000;
    m_mainBytes = m_streamBytes = m_idcPackets = 0;
    m_since.start();
    if (m_mirroring)
        m_mirroring->pausePicture(true);
    m_timer.start();
    m_say(QStringLiteral("flood started for %1 s").arg(seconds));
}

void PhonesimFlood::stop()
{
    m_timer.stop();
    if (m_mirroring)
        m_mirroring->pausePicture(false);
    m_say(QStringLiteral("flood ended: main channel %1 bytes, stream %2 bytes, IDC %3 packets")
              .arg(m_mainBytes)
              .arg(m_streamBytes)
              .arg(m_idcPackets));
}

QByteArray PhonesimFlood::idcJunk()
{
    if (m_random() % 2)
        return randomBytes(m_random, 1 + int(m_random() % 65535));
    // Text in the clear that looks like a message and names no class.
    return QByteArray("00 0 NO_SUCH COMMAND EVENT ") + randomBytes(m_random, int(m_random() % 2048)).toHex();
}

void PhonesimFlood::tick()
{
    if (m_since.elapsed() >= m_durationMs) {
        stop();
        return;
    }
    for (int i = 0; i < kMainFramesPerTick && m_mainChannel.hasClient() && m_mainChannel.unsentBytes() < kMostUnsentMain;
         ++i) {
        const QByteArray payload = randomBytes(m_random, 1 + int(m_random() % (16 * 1024)));
        m_mainChannel.sendFrame(payload);
        m_mainBytes += quint64(payload.size()) + 8;
    }
    if (!m_mirroring)
        return;
    for (int i = 0; i < kStreamPacketsPerTick && m_mirroring->streamUnsent() >= 0
         && m_mirroring->streamUnsent() < kMostUnsentStream;
         ++i) {
        // One packet in eight is sound of no sense.
        const bool audio = m_random() % 8 == 0;
        const QByteArray packet = audio ? streamPacket(StreamTypeAudio, randomBytes(m_random, 1 + int(m_random() % 8192)))
                                        : streamPacket(StreamTypeVideo, videoNonsense(m_random));
        m_mirroring->writeStream(packet);
        m_streamBytes += quint64(packet.size());
    }
    m_idcInFlight.removeAll(QPointer<QTcpSocket>());
    if (m_idcInFlight.size() < kIdcConnectionsInFlight && m_mirroring->idc().computerServerPort() != 0) {
        QByteArray packets;
        for (int i = 0; i < kIdcPacketsPerConnection; ++i)
            packets += IDCPhoneCodec::frame(idcJunk());
        m_idcInFlight.append(m_mirroring->idc().sendRaw(packets));
        m_idcPackets += kIdcPacketsPerConnection;
    }
}

} // namespace phonesim
