/*
 * Answers the computer's requests and feeds it files, driven by KMSPhone's messageReceived signal.
 * onMessage gathers data-common sequences in one assembly for requests and one for responses, and
 * passes a finished body to the matching handler. An accepted offer moves from m_offers to
 * m_outgoing, which sendSomeOfTheFiles empties in bounded turns, repeated by a timer while
 * anything is left. Uploads from the computer go to the receiver, which listens to the same phone.
 */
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
// A large file goes out a piece at a time, with no more than this waiting on
// the connection, so that the phone keeps answering its other channels and
// its commands while the computer takes the file at its own pace.
constexpr qint64 kMostWaiting = 1024 * 1024;
constexpr int kPiecesPerTurn = 256;
constexpr qsizetype kPiece = 1024;

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

// Members are built in the order of their declaration: the changed options are ready when the
// phone is built from them, and the phone before the receiver that refers to it.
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
    m_sender.setInterval(2);
    connect(&m_sender, &QTimer::timeout, this, &KMSPhoneApp::sendSomeOfTheFiles);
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
    const quint32 transferId = m_nextTransferId++;
    // The offer is stored before it is sent, under the id that the answer must repeat. sendOnly
    // stays here; the size in the request is the full one.
    m_offers[transferId] = {paths, sendOnly};
    const QJsonObject body{{QStringLiteral("TYPE"), QStringLiteral("REQ")},
                           {QStringLiteral("MSG"), QStringLiteral("InitFileTransfer")},
                           {QStringLiteral("PARAM"), QJsonObject{{QStringLiteral("TransferID"), qint64(transferId)},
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
    // Requests use types 100 to 102 and responses 103 to 105, so the remainder gives the step: 104
    // is (104 - 100) % 3 = 1, a segment.
    switch ((message.type - 100) % 3) {
    case 0: // start: request id and announced length
        // A new start throws away an unfinished body. The announced length is not kept; the end
        // message alone completes the body.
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
        // The message has nine bytes: for a screen of 1080 by 1920, the zero byte is followed by
        // 00 00 04 38 and 00 00 07 80.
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
    const auto offer = m_offers.find(transferId);
    if (offer == m_offers.end())
        return;
    const bool accepted = body.value(QStringLiteral("RESULT")).toBool();
    // Copied out because erase destroys the offer. Once it is gone, a repeated answer with this id
    // finds nothing and starts no second transfer.
    const QStringList paths = offer->second.paths;
    const qint64 sendOnly = offer->second.sendOnly;
    m_offers.erase(offer);
    if (accepted) {
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "phonesim: cannot read %s\n", qPrintable(path));
                continue;
            }
            const QByteArray bytes = file.readAll();
            // The announced size is taken before the cut below, so a sendOnly smaller than the
            // file makes it end short of its announced length.
            Outgoing outgoing{QFileInfo(path).fileName(), bytes, bytes.size()};
            if (sendOnly >= 0)
                outgoing.bytes = bytes.left(sendOnly);
            m_outgoing.push_back(std::move(outgoing));
        }
        sendSomeOfTheFiles();
    }
    emit offerAnswered(transferId, accepted);
}

void KMSPhoneApp::sendSomeOfTheFiles()
{
    // One turn sends at most 256 pieces of 1024 bytes, which is 256 KiB, before the event loop
    // gets control back.
    for (int pieces = 0; pieces < kPiecesPerTurn && !m_outgoing.empty();) {
        const qint64 waiting = m_phone.bytesWaiting(Channel::File);
        if (waiting < 0) { // the computer went: the rest is never sent
            m_outgoing.clear();
            break;
        }
        if (waiting >= kMostWaiting)
            break;
        Outgoing& file = m_outgoing.front();
        if (file.sent < 0) {
            m_phone.send(Channel::File, 40, bigEndian64(quint64(file.announced)) + QByteArray(8, '\0') + file.name.toUtf8());
            file.sent = 0;
        }
        // sent moves by a full piece even for a short last one: 2500 bytes go as 1024, 1024 and
        // 452, leaving sent at 3072, and the next pass sends the end message. An empty file gets
        // its start and end in the same pass.
        if (file.sent < file.bytes.size()) {
            m_phone.send(Channel::File, 41, file.bytes.mid(file.sent, kPiece), protects());
            file.sent += kPiece;
            ++pieces;
            continue;
        }
        m_phone.send(Channel::File, 42, file.name.toUtf8());
        m_outgoing.pop_front();
    }
    // The timer runs just while files are left. An active one is left alone, since calling start
    // again would begin its interval anew.
    if (m_outgoing.empty())
        m_sender.stop();
    else if (!m_sender.isActive())
        m_sender.start();
}

} // namespace phonesim::kms
