// The simulated phone's mirroring messages.
#include "IDCPhoneMirroring.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace phonesim {

namespace {
const QString kListSeparator = QStringLiteral("/&%/&%");
const QString kValueSeparator = QStringLiteral("/&%");
} // namespace

IDCPhoneMirroring::IDCPhoneMirroring(IDCPhone& phone, QObject* parent)
    : QObject(parent)
    , m_phone(phone)
{
    connect(&m_phone, &IDCPhone::messageReceived, this, [this] { didReceive(); });
}

void IDCPhoneMirroring::didReceive()
{
    const auto& received = m_phone.received();
    for (; m_seen < received.size(); ++m_seen) {
        if (received[m_seen].message.subCommand != QLatin1String("ENABLE_SCR_SHR"))
            continue;
        ++m_enableRequests;
        if (m_answers.empty())
            continue;
        const IDCEnableAnswer answer = m_answers[std::min(m_nextAnswer, m_answers.size() - 1)];
        ++m_nextAnswer;
        sendEnableAnswer(answer);
    }
}

void IDCPhoneMirroring::sendEnableAnswer(IDCEnableAnswer answer)
{
    sendMessage(QStringLiteral("SCR_SHR"), QStringLiteral("SCR_SHR_ENABLED"),
                QString::number(answer.result) + kValueSeparator + QString::number(answer.status));
}

void IDCPhoneMirroring::sendSourceState(int state)
{
    sendMessage(QStringLiteral("STATE"), QStringLiteral("SRC_STATE_CHANGE"), QString::number(state));
}

void IDCPhoneMirroring::sendClipboard(const QString& text)
{
    sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_CLIPBOARD_EVENT"), text);
}

void IDCPhoneMirroring::sendFileCount(int count)
{
    sendMessage(QStringLiteral("SKIN_ACT"), QStringLiteral("DEFAULT_FILETRANSFER_COUNT"), QString::number(count));
}

void IDCPhoneMirroring::sendDragCount(int count)
{
    sendMessage(QStringLiteral("SKIN_ACT"), QStringLiteral("DRAG_COUNT"), QString::number(count));
}

void IDCPhoneMirroring::sendFileList(const QStringList& descriptions, const QString& root)
{
    QStringList pieces = descriptions;
    if (!root.isNull())
        pieces.prepend(QStringLiteral("!@#$%/") + root);
    sendMessage(QStringLiteral("FILE_SHR"), QStringLiteral("FILELIST_SHR"), pieces.join(kListSeparator));
}

void IDCPhoneMirroring::sendSplitFileList(const QStringList& descriptions, int perMessage, const QString& root)
{
    sendFileCount(int(descriptions.size()));
    for (qsizetype at = 0; at < descriptions.size(); at += perMessage)
        sendFileList(descriptions.mid(at, perMessage), root);
}

void IDCPhoneMirroring::sendUrlShare(const QString& address)
{
    sendMessage(QStringLiteral("SKIN_ACT"), QStringLiteral("URL_SHARE"), address);
}

void IDCPhoneMirroring::sendMediaShare(const QString& description)
{
    sendMessage(QStringLiteral("MEDIA_SHR"), QStringLiteral("MEDIA_SHR_START"), description);
}

void IDCPhoneMirroring::sendMessage(const QString& mainCommand, const QString& subCommand, const QString& parameter,
                                    const QString& commandType)
{
    const QByteArray text = IDCPhoneCodec::text(mainCommand, subCommand, commandType, parameter);
    m_pending.push_back(IDCPhoneCodec::frame(m_phone.codec().body(text)));
    sendNext();
}

void IDCPhoneMirroring::sendNext()
{
    if (m_sending || m_pending.empty())
        return;
    m_sending = true;
    const QByteArray packet = m_pending.front();
    m_pending.pop_front();
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, socket, [socket, packet] {
        socket->write(packet);
        socket->disconnectFromHost();
    });
    // The next message leaves once this connection has ended, so they arrive in order.
    auto finished = [this, socket] {
        if (!m_sending || socket->property("done").toBool())
            return;
        socket->setProperty("done", true);
        ++m_sent;
        m_sending = false;
        socket->deleteLater();
        sendNext();
    };
    connect(socket, &QTcpSocket::disconnected, this, finished);
    connect(socket, &QTcpSocket::errorOccurred, this, finished);
    socket->connectToHost(m_phone.computerAddress(), m_phone.computerServerPort());
}

QString IDCPhoneMirroring::fileDescription(const QString& serverAddress, const QString& path, const QString& name,
                                           qint64 size, const QString& mimeType)
{
    return mimeType + QStringLiteral("http://") + serverAddress + u'/'
        + QString::fromUtf8(QUrl::toPercentEncoding(path, "/")) + QStringLiteral("?ttl=") + name
        + QStringLiteral("&fn=") + name + QStringLiteral("&size=") + QString::number(size);
}

} // namespace phonesim
