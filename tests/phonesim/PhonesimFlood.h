// A phone whose framing is sound and whose content is not: for a given time
// it feeds the computer's mirroring stream, IDC port and main channel packets
// that frame well and mean nothing, as fast as each connection takes them,
// so that a reader keeping what it cannot use shows in the computer's memory.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <random>

namespace phonesim {

class MainChannelPhoneServer;
class PhonesimMirroring;

class PhonesimFlood : public QObject {
public:
    using Say = std::function<void(const QString& line)>;

    // Without mirroring only the main channel is fed.
    PhonesimFlood(MainChannelPhoneServer& mainChannel, PhonesimMirroring* mirroring, Say say);

    // Feeds for this long, then says what went ("flood ended: ...").
    void start(int seconds);

private:
    void tick();
    void stop();
    QByteArray idcJunk();

    MainChannelPhoneServer& m_mainChannel;
    PhonesimMirroring* m_mirroring;
    Say m_say;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_durationMs = 0;
    std::mt19937 m_random{20240601};
    QList<QPointer<QTcpSocket>> m_idcInFlight;
    std::uint64_t m_mainBytes = 0;
    std::uint64_t m_streamBytes = 0;
    std::uint64_t m_idcPackets = 0;
};

} // namespace phonesim
