// The phonesim program's mirroring: one stream connection at a time, a
// picture per frame tick encoded on the main thread, frames left out while
// the computer is behind.
#include "PhonesimMirroring.h"

#include "PhoneStreamFraming.h"
#include "PhoneVideoSource.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace phonesim {

namespace {

// The phone's fixed mirroring ports.
constexpr quint16 kConnectRequestPort = 7246;
constexpr quint16 kStreamPort = 7236;
constexpr quint16 kEventSharePort = 38300;
// The port the phone names for its IDC server when the computer reaches it
// over the cable: the computer's forward of it listens on that port there.
constexpr quint16 kIdcServerPhonePort = 38301;
// More unsent bytes than this and the next picture waits.
constexpr qint64 kMostUnsent = 2 * 1024 * 1024;
// From the connect request to the phone's user allowing the capture.
constexpr int kCaptureAllowedMs = 300;

} // namespace

PhonesimMirroring::PhonesimMirroring(const QString& ivText, QSize resolution, int fps, Say say)
    : m_idc(ivText)
    , m_mirroring(m_idc)
    , m_resolution(resolution)
    , m_fps(fps)
    , m_say(std::move(say))
{
    m_idc.setResolution(QStringLiteral("%1x%2").arg(resolution.width()).arg(resolution.height()));
    // Every enable request fits: the phone's user has allowed the screen capture.
    m_mirroring.setEnableAnswers({IDCPhoneMirroring::Fitting});
    connect(&m_idc, &IDCPhone::messageReceived, this, [this] {
        for (; m_seenConnectRequests < m_idc.connectRequests().size(); ++m_seenConnectRequests) {
            m_say(QStringLiteral("mirroring requested by the computer"));
            // The phone's user allows the screen capture; the phone then tells
            // the computer that sharing is on, unasked, once its answer to the
            // connect request is on its way.
            QTimer::singleShot(kCaptureAllowedMs, this, [this] { m_mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting); });
        }
        const auto& received = m_idc.received();
        for (; m_seenIdc < received.size(); ++m_seenIdc) {
            const IDCPhoneMessage& message = received[m_seenIdc].message;
            if (message.subCommand == QLatin1String("ALIVE") || message.mainCommand == QLatin1String("ALIVE"))
                continue;
            m_say(QStringLiteral("IDC %1 %2").arg(message.mainCommand, message.subCommand));
        }
    });
    connect(&m_input, &EventSharePhone::connected, this, [this] { m_say(QStringLiteral("mirroring input connected")); });
    connect(&m_input, &EventSharePhone::inputReceived, this,
            [this](const EventShareInput& input) { m_say(describeInput(input.json)); });
    connect(&m_streamServer, &QTcpServer::newConnection, this, [this] { acceptStream(); });
    m_frameTimer.setInterval(1000 / std::max(1, fps));
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { sendPicture(); });
}

PhonesimMirroring::~PhonesimMirroring() = default;

bool PhonesimMirroring::listen(const QHostAddress& address, QString* error)
{
    return listenOn(address, true, error);
}

bool PhonesimMirroring::listenBehindLink(const QHostAddress& address, std::function<quint16(quint16)> route,
                                         QString* error)
{
    m_idc.setAnnouncedServerPort(kIdcServerPhonePort);
    m_idc.setComputerRoute(std::move(route));
    return listenOn(address, false, error);
}

bool PhonesimMirroring::listenOn(const QHostAddress& address, bool fixedPorts, QString* error)
{
    const auto taken = [&](const char* what, quint16 port) {
        *error = QStringLiteral("cannot take %1 port %2:%3").arg(QLatin1String(what), address.toString()).arg(port);
        return false;
    };
    const auto fixed = [fixedPorts](quint16 port) { return fixedPorts ? port : quint16(0); };
    if (!m_idc.listen(address, fixed(kConnectRequestPort)))
        return taken("the IDC connect request", kConnectRequestPort);
    if (!m_streamServer.listen(address, fixed(kStreamPort)))
        return taken("the stream", kStreamPort);
    if (!m_input.listen(address, fixed(kEventSharePort)))
        return taken("the EventShare input", kEventSharePort);
    return true;
}

std::map<std::uint32_t, std::uint16_t> PhonesimMirroring::phonePorts() const
{
    return {{kConnectRequestPort, m_idc.connectRequestPort()},
            {kStreamPort, m_streamServer.serverPort()},
            {kEventSharePort, m_input.port()},
            {kIdcServerPhonePort, m_idc.serverPort()}};
}

void PhonesimMirroring::acceptStream()
{
    while (QTcpSocket* socket = m_streamServer.nextPendingConnection()) {
        // A new connection replaces the last; its picture starts with an I picture.
        if (m_stream) {
            m_stream->disconnect(this);
            m_stream->abort();
            m_stream->deleteLater();
        }
        m_stream = socket;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_stream)
                endStream();
            socket->deleteLater();
        });
        // The computer writes nothing on the stream; whatever comes is dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        if (!startPictures())
            continue;
        m_say(QStringLiteral("mirroring stream %1x%2 started").arg(m_resolution.width()).arg(m_resolution.height()));
        m_frameTimer.start();
        sendPicture();
    }
}

bool PhonesimMirroring::startPictures()
{
    PhoneVideoSource::Options options;
    options.width = m_resolution.width();
    options.height = m_resolution.height();
    options.fps = m_fps;
    options.keyint = 2 * m_fps;
    m_video = std::make_unique<PhoneVideoSource>(options);
    if (m_video->isValid())
        return true;
    m_say(QStringLiteral("no H.264 encoder (libx264 through libavcodec); the stream stays empty"));
    m_video.reset();
    return false;
}

bool PhonesimMirroring::turn()
{
    m_turned = !m_turned;
    // The pictures take the other shape; the resolution IDC tells stays the
    // upright screen's.
    m_resolution.transpose();
    if (m_stream && m_video && startPictures())
        m_say(QStringLiteral("mirroring stream %1x%2 goes on").arg(m_resolution.width()).arg(m_resolution.height()));
    m_mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_ROTATE_CHANGED_EVENT"),
                            m_turned ? QStringLiteral("90") : QStringLiteral("0"));
    return m_turned;
}

void PhonesimMirroring::sendPicture()
{
    if (!m_stream || !m_video || m_picturePaused || m_stream->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_stream->bytesToWrite() > kMostUnsent)
        return;
    const QByteArray unit = m_video->nextAccessUnit();
    if (!unit.isEmpty())
        m_stream->write(streamPacket(StreamTypeVideo, unit));
}

qint64 PhonesimMirroring::streamUnsent() const
{
    if (!m_stream || m_stream->state() != QAbstractSocket::ConnectedState)
        return -1;
    return m_stream->bytesToWrite();
}

void PhonesimMirroring::writeStream(const QByteArray& packet)
{
    if (m_stream && m_stream->state() == QAbstractSocket::ConnectedState)
        m_stream->write(packet);
}

void PhonesimMirroring::endStream()
{
    m_frameTimer.stop();
    m_stream = nullptr;
    m_video.reset();
    m_say(QStringLiteral("mirroring stream ended"));
}

QString PhonesimMirroring::describeInput(const QJsonObject& json)
{
    const QString name = json.value(QStringLiteral("MSG")).toString();
    const QJsonObject p = json.value(QStringLiteral("PARAM")).toObject();
    const auto number = [&p](const char* key) { return QString::number(p.value(QLatin1String(key)).toInt()); };
    if (name == QLatin1String("TOUCH_EVENT") && p.value(QStringLiteral("pointerCount")).toInt() == 1) {
        // The phone's MotionEvent actions.
        static const char* const actions[] = {"down", "up", "move"};
        const int action = p.value(QStringLiteral("eventType")).toInt();
        const QString word = action >= 0 && action < 3 ? QLatin1String(actions[action]) : QString::number(action);
        return QStringLiteral("touch %1 %2 %3").arg(word, number("x0"), number("y0"));
    }
    if (name == QLatin1String("KEY_EVENT"))
        return QStringLiteral("key %1 %2").arg(number("key"),
                                               p.value(QStringLiteral("motion")).toInt() == 0 ? QStringLiteral("down")
                                                                                               : QStringLiteral("up"));
    return QStringLiteral("input ") + QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

} // namespace phonesim
