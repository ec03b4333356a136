#include "KMSPhoneApp.h"

#include <QFileInfo>
#include <QtEndian>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <utility>

namespace phonesim::kms {

namespace {

constexpr quint8 kDisplayResolution = 51;

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

KMSPhoneApp::KMSPhoneApp(KMSPhoneOptions options, QString receiveFolder, QSize screen)
    : m_options([&] {
        // A long session must not hold every uploaded byte.
        options.keepFileData = false;
        return options;
    }())
    , m_phone(m_options)
    , m_receiver(m_phone, std::move(receiveFolder))
    , m_screen(screen)
{
    connect(&m_phone, &KMSPhone::messageReceived, this, &KMSPhoneApp::onMessage);
}

bool KMSPhoneApp::listen(const QHostAddress& address, quint16 mainPort, quint16 filePort, quint16 udpPort)
{
    return m_phone.listen(address, mainPort, filePort, udpPort);
}

void KMSPhoneApp::offerFiles(const QStringList& paths, qint64 sendOnly)
{
    QJsonArray infos;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        infos.append(QJsonObject{{QStringLiteral("Name"), info.fileName()}, {QStringLiteral("Size"), info.size()}});
    }
    m_offeredTransferId = m_nextTransferId++;
    m_offeredPaths = paths;
    m_offeredSendOnly = sendOnly;
    const QJsonObject body{{QStringLiteral("TYPE"), QStringLiteral("REQ")},
                           {QStringLiteral("MSG"), QStringLiteral("InitFileTransfer")},
                           {QStringLiteral("PARAM"), QJsonObject{{QStringLiteral("TransferID"), qint64(m_offeredTransferId)},
                                                                 {QStringLiteral("FileInfo"), infos}}}};
    m_phone.sendDataCommon(true, m_nextRequestId++, compact(body), protects());
}

void KMSPhoneApp::onMessage(const ReceivedMessage& message)
{
    if (message.type == 45) {
        emit receiveCancelled();
        return;
    }
    if (message.channel != Channel::Main || message.type < 100 || message.type > 105)
        return;
    const bool request = message.type <= 102;
    Assembly& assembly = request ? m_requests : m_responses;
    switch ((message.type - 100) % 3) {
    case 0: // start: request id and announced length
        assembly = {true, message.payload.size() >= 4 ? qFromBigEndian<quint32>(message.payload.constData()) : 0, {}};
        break;
    case 1:
        if (assembly.collecting)
            assembly.body += message.payload;
        break;
    default: {
        if (!assembly.collecting)
            break;
        assembly.collecting = false;
        const QJsonObject body = QJsonDocument::fromJson(assembly.body).object();
        if (request)
            handleRequest(assembly.requestId, body);
        else
            handleResponse(body);
    }
    }
}

void KMSPhoneApp::handleRequest(quint32 requestId, const QJsonObject& body)
{
    const QString name = body.value(QStringLiteral("MSG")).toString();
    if (name == QLatin1String("TerminalInfo")) {
        // The computer's channel is up: it learns the phone's screen.
        QByteArray resolution(1, '\0'); // portrait
        resolution += bigEndian32(quint32(m_screen.width())) + bigEndian32(quint32(m_screen.height()));
        m_phone.send(Channel::Main, kDisplayResolution, resolution, protects());
    } else if (name == QLatin1String("InitFileTransfer")) {
        const QJsonValue transferId = body.value(QStringLiteral("PARAM")).toObject().value(QStringLiteral("TransferID"));
        const QJsonObject answer{{QStringLiteral("TYPE"), QStringLiteral("RESP")},
                                 {QStringLiteral("MSG"), name},
                                 {QStringLiteral("PARAM"), QJsonObject{{QStringLiteral("TransferID"), transferId}}},
                                 {QStringLiteral("RESULT"), true}};
        m_phone.sendDataCommon(false, requestId, compact(answer), protects());
    }
}

void KMSPhoneApp::handleResponse(const QJsonObject& body)
{
    if (body.value(QStringLiteral("MSG")).toString() != QLatin1String("InitFileTransfer"))
        return;
    const auto transferId = quint32(body.value(QStringLiteral("PARAM")).toObject().value(QStringLiteral("TransferID")).toInteger());
    if (transferId != m_offeredTransferId || m_offeredPaths.isEmpty())
        return;
    const bool accepted = body.value(QStringLiteral("RESULT")).toBool();
    const QStringList paths = std::exchange(m_offeredPaths, {});
    if (accepted) {
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "phonesim: cannot read %s\n", qPrintable(path));
                continue;
            }
            const QByteArray bytes = file.readAll();
            if (m_offeredSendOnly >= 0)
                sendFile(m_phone, QFileInfo(path).fileName(), bytes.left(m_offeredSendOnly), protects(), bytes.size());
            else
                sendFile(m_phone, QFileInfo(path).fileName(), bytes, protects());
        }
    }
    emit offerAnswered(transferId, accepted);
}

} // namespace phonesim::kms
