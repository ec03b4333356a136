// The phonesim program's mirroring over the framed stream, as a phone serves
// it on its fixed ports: IDC (connect requests on 7246, enable answers that
// fit), its screen as H.264 on 7236 and the input the computer sends back on
// EventShare 38300, told on standard output. On a cable the servers take free
// ports, which the link's tunnels reach from those phone ports.
#pragma once

#include "EventSharePhone.h"
#include "IDCPhone.h"
#include "IDCPhoneMirroring.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTcpServer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace phonesim {

class PhoneVideoSource;

class PhonesimMirroring : public QObject {
    Q_OBJECT
public:
    using Say = std::function<void(const QString& line)>;

    PhonesimMirroring(const QString& ivText, QSize resolution, int fps, Say say);
    ~PhonesimMirroring() override;

    // Takes the phone's mirroring ports on address; false with the reason.
    bool listen(const QHostAddress& address, QString* error);
    // A phone on a cable: the servers on free ports of address, and the
    // computer's IDC port dialled through route (its link's forward).
    bool listenBehindLink(const QHostAddress& address, std::function<quint16(quint16)> route, QString* error);
    // Each phone port with the port its server took, for the link's tunnels.
    std::map<std::uint32_t, std::uint16_t> phonePorts() const;
    // The main channel's session key, once the phone has authenticated the computer.
    void setSessionKey(const QByteArray& key) { m_idc.codec().setSessionKey(key); }
    // The phone's user turns the screen off or on for the computer (the
    // phone's own use of its screen, and back).
    void sendSourceState(int state) { m_mirroring.sendSourceState(state); }
    // The phone's user turns it a quarter: its screen takes the other shape,
    // the stream goes on with pictures of that shape (an I picture first) and
    // the phone tells IDC its screen's new degree (90 turned, 0 upright).
    // Answers whether it now stands turned.
    bool turn();
    bool turned() const { return m_turned; }
    // Any IDC event the phone sends by itself ("SKIN_ACT CHANGE_RESOLUTION 1080x1920").
    void sendEvent(const QString& mainCommand, const QString& subCommand, const QString& parameter)
    {
        m_mirroring.sendMessage(mainCommand, subCommand, parameter);
    }

    IDCPhone& idc() { return m_idc; }
    // While paused no picture is sent (the flood's packets take its place).
    void pausePicture(bool paused) { m_picturePaused = paused; }
    // Bytes written on the stream and not yet taken; -1 without a stream.
    qint64 streamUnsent() const;
    // Writes a packet on the stream as it is, beside the picture's.
    void writeStream(const QByteArray& packet);

    // The one-line report of an EventShare input ("touch down 360 780").
    static QString describeInput(const QJsonObject& json);

private:
    bool listenOn(const QHostAddress& address, bool fixedPorts, QString* error);
    void acceptStream();
    // A new encoder at the screen's current shape; false without one.
    bool startPictures();
    void sendPicture();
    void endStream();

    IDCPhone m_idc;
    IDCPhoneMirroring m_mirroring;
    EventSharePhone m_input;
    QTcpServer m_streamServer;
    QPointer<QTcpSocket> m_stream;
    std::unique_ptr<PhoneVideoSource> m_video;
    QTimer m_frameTimer;
    QSize m_resolution;
    bool m_turned = false;
    int m_fps;
    Say m_say;
    std::size_t m_seenIdc = 0;
    std::size_t m_seenConnectRequests = 0;
    bool m_picturePaused = false;
};

} // namespace phonesim
