// phonesim: serves the simulated phone's channels for manual runs against
// the application and for its program tests, on 127.0.0.1 (or --address).
// What it plays:
//   - the main channel (--main-port), with the pairing handshake; with
//     --callback HOST:PORT it first calls the computer back as a phone does
//     after reading the QR code; with --discovery it announces itself on
//     loopback every 3 s to the computer's discovery port and answers its
//     connect request (the computer sends that request only to a phone on one
//     of its own networks, so --address can put the phone on this machine's
//     own network address);
//   - notifications and its app list with the apps' icons on its HTTP server
//     (port 6006; named once the computer has asked for its terminal
//     information, as the phone's app does);
//   - mirroring over the framed stream on the phone's fixed ports: IDC
//     answers, a moving H.264 picture at --resolution, and the computer's
//     touches and keys printed as they arrive; --no-mirroring refuses it, as
//     when the phone's user declines the screen capture, --misbehave
//     no-mirroring-stream agrees but serves no stream, and --misbehave
//     no-mirroring-answer never answers the request;
//   - calls: "call" rings, the computer's accept takes the call off hook and
//     its audio start opens the call's RTP on loopback both ways;
//   - the keyboard-and-mouse sharing side on the same address (--no-sharing
//     leaves it out), with files both ways: "offer PATH..." offers phone
//     files ("offer-short BYTES PATH..." announces them whole but sends only
//     their first BYTES), and files the computer sends land in
//     --sharing-folder;
//   - with --usb FOLDER, a phone on a USB cable instead: FOLDER/bus is the
//     connection daemon's simulated bus, on which the phone's link carries
//     every channel above, and with --mtp-storage DIR, FOLDER/mtp is the
//     program's simulated bus with the phone's MTP storage (a copy of DIR's
//     files, read at the start) for its phone storage browser. Over USB the
//     phone's fixed ports on this machine are the daemon's forwards: the
//     phone's servers take free loopback ports that the link's tunnels lead
//     its fixed ports to, and what it sends to the computer goes through the
//     link's forwards.
// Lines on standard input make the phone act:
//   send {"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":80}}
//   notify {"title":"Lunch","description":"At noon?","identifier":"id-7"}
//                     a new notification; fields left out keep the phone's
//                     defaults (also "type", "package", "app", "time", "reply")
//   call NUMBER [NAME]  an incoming call rings
//   hangup            the call ends on the phone
//   offer PATH...     offers phone files to the computer
//   idc MAIN SUB PARAM  an IDC event of the phone while mirroring
//   finish            the phone's app closes ("FinishApp" notice)
//   silence / answer  stop or resume answering keep-alives
//   hold CHANNEL STEP MS  the next arrival of a step on a channel (main,
//                     sharing, mtp) is answered MS ms late; STEP * holds
//                     the first arrival of each of its steps in turn
//   turn [portrait|landscape]  while mirroring, the phone turns a quarter
//                     or back (or to the side named)
//   late MS           the phone answers nothing for MS ms, then all at once
//   store NAME        on the cable, a file made on the phone lands at the top
//                     of its storage, and the phone tells the computer
//   drop              close the connection
//   flood SECONDS     for that long, well-framed packets of no sense on the
//                     main channel, the mirroring stream (in place of the
//                     picture) and IDC, as fast as the computer takes them
// Standard output tells what the phone sees, one "phonesim: " line each: the
// computer connecting and leaving, the session authenticated, every envelope
// the computer sends apart from keep-alives ("received {...}"), the IDC
// requests, the mirroring stream starting and ending, each input ("touch down
// X Y" in the phone's pixels, "key K down"), the call's steps and its audio,
// and over sharing the pointer crossing onto the phone and the keys the
// computer sends ("sharing key down 001e").
#include "KMSPhoneApp.h"
#include "MainChannelPhoneServer.h"
#include "PhonesimAppList.h"
#include "PhoneNotificationDetail.h"
#include "PhoneNotificationMessages.h"
#include "PairingCallbackPhone.h"
#include "PhonesimCall.h"
#include "PhonesimFlood.h"
#include "PhonesimHolds.h"
#include "PhonesimMirroring.h"
#include "PhonesimUsb.h"
#include "WLanDiscoveryPhone.h"

#include "KMS/KMSCommunicator.h"
#include "KMS/KMSSharedPassword.h"
#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCCommunicator.h"
#include "WLanDiscovery/WLanDiscoverManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("phonesim: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// A notification the phone posts, from the fields the command gives.
QVariantMap notificationEnvelope(const QJsonObject& fields)
{
    phonesim::PhoneNotificationDetail detail;
    detail.type = fields.value(QStringLiteral("type")).toInt(detail.type);
    detail.package = fields.value(QStringLiteral("package")).toString(detail.package);
    detail.title = fields.value(QStringLiteral("title")).toString(detail.title);
    detail.description = fields.value(QStringLiteral("description")).toString(detail.description);
    detail.time = fields.value(QStringLiteral("time")).toString(detail.time);
    detail.appNameOrMessageId = fields.value(QStringLiteral("app")).toString(detail.appNameOrMessageId);
    detail.identifier = fields.value(QStringLiteral("identifier")).toString(detail.identifier);
    if (fields.value(QStringLiteral("reply")).toBool())
        detail.reply = QStringLiteral("true");
    return phonesim::notificationEventEnvelope(detail.text());
}

// The phone's sharing side on the phone's address and the fixed ports. Over
// Wi-Fi the computer picks the key exchange's password from the MAC text of
// its end of the connection, which on this machine is the phone's address.
// Over USB the link carries it without a key exchange, from free ports on
// 127.0.0.1 that the link's tunnels reach.
std::unique_ptr<phonesim::kms::KMSPhoneApp> startSharing(const QHostAddress& address, const QString& folder, bool overUsb)
{
    phonesim::kms::KMSPhoneOptions options;
    options.wifi = !overUsb;
    if (!overUsb) {
        const QString mac = KMSSharedPassword::macAddressTextForLocalHost(address.toString());
        options.password =
            KMSSharedPassword::passwordFromMacAddress(mac, KMSSharedPassword::defaultPositions()).value_or(QString());
        if (options.password.isEmpty())
            std::fprintf(stderr, "phonesim: no MAC text for %s; the sharing key exchange will fail\n",
                         qPrintable(address.toString()));
    }
    QDir().mkpath(folder);
    auto sharing = std::make_unique<phonesim::kms::KMSPhoneApp>(options, folder);
    const bool listening = overUsb ? sharing->listen(QHostAddress(QHostAddress::LocalHost), 0, 0, 0)
                                   : sharing->listen(address, KMSCommunicator::MainPort, KMSCommunicator::FilePort,
                                                     KMSCommunicator::UdpPort);
    if (!listening) {
        std::fprintf(stderr, "phonesim: cannot take the sharing ports on %s; no sharing\n", qPrintable(address.toString()));
        return nullptr;
    }
    QObject::connect(sharing.get(), &phonesim::kms::KMSPhoneApp::offerAnswered, [](quint32 id, bool accepted) {
        std::printf("phonesim: offer %u %s\n", unsigned(id), accepted ? "accepted" : "refused");
        std::fflush(stdout);
    });
    QObject::connect(sharing.get(), &phonesim::kms::KMSPhoneApp::receiveCancelled, [] {
        std::printf("phonesim: the computer cancelled receiving\n");
        std::fflush(stdout);
    });
    // The computer's pointer arriving on and leaving the phone, and its keys
    // (Linux key codes), as the phone's sharing side applies them.
    QObject::connect(&sharing->phone(), &phonesim::kms::KMSPhone::messageReceived,
                     [](const phonesim::kms::ReceivedMessage& message) {
        if (message.type == 3 && message.payload.size() >= 1)
            say(message.payload.at(0) ? QStringLiteral("sharing pointer on the phone")
                                      : QStringLiteral("sharing pointer back on the computer"));
        else if (message.type == 21 && message.payload.size() >= 4)
            say(QStringLiteral("sharing key %1 %2")
                    .arg(message.payload.at(1) == 0 ? QStringLiteral("down") : QStringLiteral("up"))
                    .arg(QString::fromLatin1(message.payload.mid(2, 2).toHex())));
    });
    std::printf("phonesim: sharing on %s:%d, received files in %s\n",
                qPrintable(overUsb ? QStringLiteral("the USB link") : address.toString()),
                int(KMSCommunicator::MainPort), qPrintable(folder));
    std::fflush(stdout);
    return sharing;
}

void runCommand(phonesim::MainChannelPhoneServer& phone, phonesim::kms::KMSPhoneApp* sharing, phonesim::PhonesimCall& call,
                phonesim::PhonesimMirroring* mirroring, phonesim::PhonesimFlood& flood, phonesim::PhonesimUsb* usb,
                const QString& line)
{
    const QString command = line.section(u' ', 0, 0);
    const QString rest = line.section(u' ', 1);
    if (command == QLatin1String("send")) {
        const QJsonDocument document = QJsonDocument::fromJson(rest.toUtf8());
        if (!document.isObject()) {
            std::fprintf(stderr, "phonesim: send needs a JSON object\n");
            return;
        }
        phone.sendEnvelope(document.object().toVariantMap());
    } else if (command == QLatin1String("notify")) {
        const QJsonDocument document = QJsonDocument::fromJson(rest.toUtf8());
        if (!document.isObject()) {
            std::fprintf(stderr, "phonesim: notify needs a JSON object\n");
            return;
        }
        phone.sendEnvelope(notificationEnvelope(document.object()));
    } else if (command == QLatin1String("finish")) {
        phone.sendEnvelope({{QStringLiteral("TYPE"), QStringLiteral("NOTI")}, {QStringLiteral("MSG"), QStringLiteral("FinishApp")}});
    } else if (command == QLatin1String("silence") || command == QLatin1String("answer")) {
        if (phone.session())
            phone.session()->setAnswersKeepAlive(command == QLatin1String("answer"));
    } else if (command == QLatin1String("offer")) {
        if (sharing)
            sharing->offerFiles(rest.split(u' ', Qt::SkipEmptyParts));
        else
            std::fprintf(stderr, "phonesim: no sharing side\n");
    } else if (command == QLatin1String("offer-short")) {
        QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
        bool number = false;
        const qint64 sendOnly = words.isEmpty() ? -1 : words.takeFirst().toLongLong(&number);
        if (!sharing)
            std::fprintf(stderr, "phonesim: no sharing side\n");
        else if (!number || sendOnly < 0)
            std::fprintf(stderr, "phonesim: offer-short needs BYTES PATH...\n");
        else
            sharing->offerFiles(words, sendOnly);
    } else if (command == QLatin1String("call")) {
        call.ring(rest.section(u' ', 0, 0), rest.section(u' ', 1));
    } else if (command == QLatin1String("hangup")) {
        call.hangUp();
    } else if (command == QLatin1String("late")) {
        // Every channel of the phone holds what it would answer meanwhile.
        bool number = false;
        const int ms = rest.toInt(&number);
        if (!number || ms < 0 || ms > 60000) {
            std::fprintf(stderr, "phonesim: late needs MS from 0 to 60000\n");
            return;
        }
        say(QStringLiteral("answering late by %1 ms").arg(ms));
        QThread::msleep(ulong(ms));
        say(QStringLiteral("answering again"));
    } else if (command == QLatin1String("store")) {
        QString error;
        if (!usb)
            std::fprintf(stderr, "phonesim: store needs --usb\n");
        else if (!usb->storeFile(rest.trimmed(), &error))
            std::fprintf(stderr, "phonesim: %s\n", qPrintable(error));
    } else if (command == QLatin1String("drop")) {
        phone.disconnectClient();
    } else if (command == QLatin1String("flood")) {
        bool number = false;
        const int seconds = rest.toInt(&number);
        if (!number || seconds <= 0)
            std::fprintf(stderr, "phonesim: flood needs SECONDS\n");
        else
            flood.start(seconds);
    } else if (command == QLatin1String("turn")) {
        if (!mirroring) {
            std::fprintf(stderr, "phonesim: turn needs mirroring\n");
            return;
        }
        // "turn" alone turns it a quarter or back; "turn landscape" and
        // "turn portrait" leave it on its side or upright.
        if (!rest.isEmpty() && rest != QLatin1String("portrait") && rest != QLatin1String("landscape")) {
            std::fprintf(stderr, "phonesim: turn takes nothing, portrait or landscape\n");
            return;
        }
        const bool wanted = rest.isEmpty() ? !mirroring->turned() : rest == QLatin1String("landscape");
        const bool turned = wanted == mirroring->turned() ? wanted : mirroring->turn();
        // The phone app names its turned display "V" and its upright one "H"
        // in its display notice.
        phone.sendEnvelope({{QStringLiteral("TYPE"), QStringLiteral("NOTI")},
                            {QStringLiteral("MSG"), QStringLiteral("DisplayChanged")},
                            {QStringLiteral("PARAM"),
                             QVariantMap{{QStringLiteral("Display"),
                                          QVariantMap{{QStringLiteral("Orientation"),
                                                       turned ? QStringLiteral("V") : QStringLiteral("H")}}}}}});
        say(turned ? QStringLiteral("turned") : QStringLiteral("upright"));
    } else if (command == QLatin1String("idc")) {
        const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
        if (!mirroring || words.size() < 2)
            std::fprintf(stderr, "phonesim: idc needs MAIN SUB [PARAM] and mirroring\n");
        else
            mirroring->sendEvent(words.at(0), words.at(1), words.mid(2).join(u' '));
    } else if (!command.isEmpty()) {
        std::fprintf(stderr, "phonesim: unknown command %s\n", qPrintable(command));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("phonesim"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("main-port"), QStringLiteral("Main-channel port."),
                                        QStringLiteral("port"), QStringLiteral("15000"));
    const QCommandLineOption ivOption(QStringLiteral("iv-text"),
                                      QStringLiteral("Text the IV is derived from (as the computer's setting)."),
                                      QStringLiteral("text"), CryptoppUtil::DefaultIVText);
    const QCommandLineOption passKeyOption(QStringLiteral("pass-key"),
                                           QStringLiteral("Ask for the pass key to be confirmed on both screens."));
    const QCommandLineOption refuseOption(QStringLiteral("refuse"), QStringLiteral("Answer \"Verified\" 0."));
    const QCommandLineOption noMirroringOption(
        QStringLiteral("no-mirroring"), QStringLiteral("Refuse mirroring, as when the phone's user declines the screen capture."));
    const QCommandLineOption misbehaveOption(
        QStringLiteral("misbehave"), QStringLiteral("wrong-proof, wrong-key-length, key-not-on-curve, silence, silent-after-auth, or "
                       "no-mirroring-stream (agrees to mirror but serves no stream), no-mirroring-answer (never answers a request to mirror)."),
        QStringLiteral("kind"));
    const QCommandLineOption callbackOption(
        QStringLiteral("callback"), QStringLiteral("Call the computer back as after reading its QR code."),
        QStringLiteral("host:port"));
    const QCommandLineOption discoveryOption(
        QStringLiteral("discovery"), QStringLiteral("Announce the phone to the computer's Wi-Fi discovery on 127.0.0.1."));
    const QCommandLineOption addressOption(
        QStringLiteral("address"), QStringLiteral("This machine's address the phone serves on (default 127.0.0.1)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption noSharingOption(QStringLiteral("no-sharing"),
                                             QStringLiteral("Serve no keyboard-and-mouse sharing side."));
    const QCommandLineOption sharingFolderOption(
        QStringLiteral("sharing-folder"), QStringLiteral("Where files the computer sends land."), QStringLiteral("folder"),
        QDir::temp().filePath(QStringLiteral("phonesim-sharing")));
    const QCommandLineOption resolutionOption(
        QStringLiteral("resolution"), QStringLiteral("The phone's screen, width x height in pixels (default 720x1560)."),
        QStringLiteral("WxH"), QStringLiteral("720x1560"));
    const QCommandLineOption hardwareKeysOption(
        QStringLiteral("hardware-keys"), QStringLiteral("A phone with Home, Back and Recent apps keys below its screen."));
    const QCommandLineOption usbOption(
        QStringLiteral("usb"),
        QStringLiteral("Be a phone on a USB cable: serve the connection daemon's simulated bus on FOLDER/bus "
                       "(VQ_CONN_SERVICE_USB_SIMBUS). The phone's link carries every channel: the main channel, "
                       "mirroring, the app list, calls and the sharing side."),
        QStringLiteral("folder"));
    const QCommandLineOption mtpStorageOption(
        QStringLiteral("mtp-storage"),
        QStringLiteral("With --usb: an MTP storage holding a copy of the folder's files, served to the program's "
                       "phone storage browser on its simulated bus FOLDER/mtp (VQ_MTP_USB_SIMBUS)."),
        QStringLiteral("folder"));
    parser.addOptions({portOption, ivOption, passKeyOption, refuseOption, noMirroringOption, misbehaveOption, callbackOption, discoveryOption,
                       addressOption, noSharingOption, sharingFolderOption, resolutionOption, hardwareKeysOption, usbOption,
                       mtpStorageOption});
    parser.setApplicationDescription(QStringLiteral(
        "Simulated phone on 127.0.0.1: main channel and pairing, notifications, mirroring over the framed stream,\n"
        "calls, keyboard-and-mouse sharing with files both ways; or, with --usb, the same on a USB cable\n"
        "and, with --mtp-storage, its MTP storage.\n"
        "Commands on standard input:\n"
        "  send JSON            an envelope as it stands\n"
        "  notify JSON          a new notification (title, description, identifier, type, package, app, time, reply)\n"
        "  call NUMBER [NAME]   an incoming call rings; the computer's accept takes it and opens its audio\n"
        "  hangup               the call ends on the phone\n"
        "  offer PATH...        offers phone files to the computer over the sharing channel\n"
        "  idc MAIN SUB PARAM   an IDC event while mirroring (SKIN_ACT CHANGE_RESOLUTION 1080x1920)\n"
        "  turn [portrait|landscape]  the phone turns a quarter, or back upright: its display notice and\n"
        "                       pictures of the other shape\n"
        "  finish               the phone's app closes\n"
        "  silence | answer     stop or resume answering keep-alives\n"
        "  hold CHANNEL STEP MS the next STEP of main, sharing or mtp answered MS ms late (STEP * each in turn)\n"
        "  late MS              the phone answers nothing for MS ms, then all at once\n"
        "  store NAME           on the cable, a file made on the phone lands in its storage, told to the computer\n"
        "  drop                 close the main channel's connection"));
    parser.process(app);
    const bool overUsb = parser.isSet(usbOption);
    if (parser.isSet(mtpStorageOption) && !overUsb) {
        std::fprintf(stderr, "phonesim: --mtp-storage needs --usb: a phone's storage is reached over its cable\n");
        return 2;
    }

    phonesim::MainChannelPhoneOptions options;
    options.ivText = parser.value(ivOption);
    options.askForPassKey = parser.isSet(passKeyOption);
    options.confirms = !parser.isSet(refuseOption);
    options.mirrors = !parser.isSet(noMirroringOption);
    const QString kind = parser.value(misbehaveOption);
    bool servesMirroring = true;
    if (kind == QLatin1String("wrong-proof"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::WrongProof;
    else if (kind == QLatin1String("wrong-key-length"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::WrongKeyLength;
    else if (kind == QLatin1String("key-not-on-curve"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::KeyNotOnCurve;
    else if (kind == QLatin1String("silence"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::Silence;
    else if (kind == QLatin1String("silent-after-auth"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::SilentAfterAuthentication;
    // Agrees to mirror, then nobody answers on the mirroring ports: the
    // computer's start of mirroring fails.
    else if (kind == QLatin1String("no-mirroring-stream"))
        servesMirroring = false;
    else if (kind == QLatin1String("no-mirroring-answer"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::UnansweredMirroring;
    else if (!kind.isEmpty()) {
        std::fprintf(stderr, "phonesim: unknown misbehaviour %s\n", qPrintable(kind));
        return 2;
    }

    const QHostAddress address(parser.value(addressOption));
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        std::fprintf(stderr, "phonesim: --address needs an IPv4 address\n");
        return 2;
    }
    const QStringList sides = parser.value(resolutionOption).split(u'x');
    const QSize resolution(sides.value(0).toInt(), sides.value(1).toInt());
    // The encoder takes even sizes; a phone's screen is never tiny nor huge.
    if (sides.size() != 2 || resolution.width() < 64 || resolution.height() < 64 || resolution.width() > 4096
        || resolution.height() > 4096 || resolution.width() % 2 || resolution.height() % 2) {
        std::fprintf(stderr, "phonesim: --resolution needs WxH, even sides from 64 to 4096\n");
        return 2;
    }
    // It mirrors over the framed stream alone, at its own resolution.
    options.terminalInfo.insert(QStringLiteral("SrcWfdSupport"), 0);
    options.terminalInfo.insert(QStringLiteral("SrcSwmSupport"), 1);
    options.terminalInfo.insert(QStringLiteral("Resolution"), QVariantMap{{QStringLiteral("Width"), resolution.width()},
                                                                          {QStringLiteral("Height"), resolution.height()}});
    if (parser.isSet(hardwareKeysOption))
        options.terminalInfo.insert(QStringLiteral("HardWareKey"), 1);
    phonesim::MainChannelPhoneServer mainChannel(options);
    phonesim::PhonesimHolds holds(say);
    holds.watch(mainChannel);
    mainChannel.setPhoneConfirmDelayMs(1000);
    // Over USB the computer reaches the main channel through the link: any free port serves.
    const quint16 mainPort = overUsb && !parser.isSet(portOption) ? 0 : quint16(parser.value(portOption).toUShort());
    if (!mainChannel.listen(mainPort, address)) {
        std::fprintf(stderr, "phonesim: cannot listen on %s:%s\n", qPrintable(address.toString()),
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    QObject::connect(&mainChannel, &phonesim::MainChannelPhoneServer::passKeyShown, [](const QString& passKey) {
        // The phone's screen; a simulated phone has no secrets to keep.
        std::printf("phonesim: pass key %s\n", qPrintable(passKey));
        std::fflush(stdout);
    });
    QObject::connect(&mainChannel, &phonesim::MainChannelPhoneServer::clientConnected, [] { say(QStringLiteral("computer connected")); });
    QObject::connect(&mainChannel, &phonesim::MainChannelPhoneServer::clientDisconnected,
                     [] { say(QStringLiteral("computer disconnected")); });
    // Over USB the phone's programs reach the computer through the link's forwards, once the daemon has opened them.
    std::unique_ptr<phonesim::PhonesimUsb> usb;
    const auto tunnelPort = [&usb](bool udp, quint16 phonePort) {
        return usb ? quint16(usb->tunnelPort(udp, phonePort)) : quint16(0);
    };
    std::unique_ptr<phonesim::PhonesimMirroring> mirroring;
    if (options.mirrors && servesMirroring) {
        mirroring = std::make_unique<phonesim::PhonesimMirroring>(options.ivText, resolution, 15, say);
        QString error;
        const bool listening =
            overUsb ? mirroring->listenBehindLink(address, [tunnelPort](quint16 port) { return tunnelPort(false, port); },
                                                  &error)
                    : mirroring->listen(address, &error);
        if (!listening) {
            std::fprintf(stderr, "phonesim: %s; run with --no-mirroring to do without\n", qPrintable(error));
            return 1;
        }
    }
    phonesim::PhonesimCall call(mainChannel, address, say);
    const quint16 callReceivePort = overUsb ? call.receiveBehindLink([tunnelPort] {
        return tunnelPort(true, phonesim::PhonesimCall::kPhoneReceivePort);
    }) : phonesim::PhonesimCall::kPhoneReceivePort;
    phonesim::PhonesimAppList appList;
    if (!appList.listen(overUsb ? QHostAddress(QHostAddress::LocalHost) : address,
                        overUsb ? 0 : phonesim::PhonesimAppList::kHttpPort))
        std::fprintf(stderr, "phonesim: cannot take the HTTP port %s:%u; no app list\n", qPrintable(address.toString()),
                     unsigned(phonesim::PhonesimAppList::kHttpPort));
    QObject::connect(&mainChannel, &phonesim::MainChannelPhoneServer::authenticated, [&mainChannel, &mirroring] {
        // IDC is enciphered with the session's key from now on.
        if (mirroring && mainChannel.session())
            mirroring->setSessionKey(mainChannel.session()->sessionKey());
        say(QStringLiteral("authenticated"));
    });
    QObject::connect(&mainChannel, &phonesim::MainChannelPhoneServer::envelopeReceived, [&mainChannel, &call](const QVariantMap& envelope) {
        const QString name = envelope.value(QStringLiteral("MSG")).toString();
        if (name == QLatin1String("CheckConnect"))
            return;
        say(QStringLiteral("received ")
            + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(envelope)).toJson(QJsonDocument::Compact)));
        call.handleEnvelope(envelope);
        // Once it has told who it is, the phone's app names where its app list
        // and icons lie on its HTTP server, which completes the connection.
        if (name == QLatin1String("TerminalInfo"))
            QTimer::singleShot(0, &mainChannel, [&mainChannel] { mainChannel.sendEnvelope(phonesim::PhonesimAppList::notice()); });
    });
    std::printf("phonesim: main channel on %s:%u\n", qPrintable(address.toString()), unsigned(mainChannel.port()));
    std::fflush(stdout);
    // Up before the call-back: the computer asks for sharing as soon as it is connected.
    std::unique_ptr<phonesim::kms::KMSPhoneApp> sharing;
    if (!parser.isSet(noSharingOption))
        sharing = startSharing(address, parser.value(sharingFolderOption), overUsb);
    if (sharing)
        holds.watch(sharing->phone());
    if (overUsb) {
        // The phone's ports the link's tunnels reach, and where they lead on this machine.
        std::map<std::uint32_t, std::uint16_t> ports{{MCCommunicator::MainChannelPort, mainChannel.port()},
                                                     {phonesim::PhonesimAppList::kHttpPort, appList.port()},
                                                     {phonesim::PhonesimCall::kPhoneReceivePort, callReceivePort}};
        if (sharing) {
            ports[KMSCommunicator::MainPort] = sharing->phone().mainPort();
            ports[KMSCommunicator::FilePort] = sharing->phone().filePort();
        }
        if (mirroring)
            ports.merge(mirroring->phonePorts());
        usb = std::make_unique<phonesim::PhonesimUsb>(say);
        holds.watch(*usb);
        QString error;
        if (!usb->start(parser.value(usbOption), ports, parser.value(mtpStorageOption), &error)) {
            std::fprintf(stderr, "phonesim: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (parser.isSet(callbackOption)) {
        QString host;
        quint16 port = 0;
        if (!phonesim::parseHostPort(parser.value(callbackOption), &host, &port)) {
            std::fprintf(stderr, "phonesim: --callback needs HOST:PORT\n");
            return 2;
        }
        const bool called = phonesim::callBackComputer(host, port);
        std::printf("phonesim: call-back to %s:%u %s\n", qPrintable(host), unsigned(port), called ? "made" : "failed");
        std::fflush(stdout);
    }

    // The computer's discovery ports: phones announce to 50008 and take
    // connect requests on 50009.
    std::unique_ptr<phonesim::WLanDiscoveryPhone> discovery;
    QTimer announcer;
    if (parser.isSet(discoveryOption)) {
        discovery = std::make_unique<phonesim::WLanDiscoveryPhone>(
            QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText));
        if (!discovery->start(QHostAddress(QHostAddress::LocalHost), address, 0, 50009)) {
            std::fprintf(stderr, "phonesim: cannot take %s:50009 for discovery\n", qPrintable(address.toString()));
            return 1;
        }
        phonesim::WLanDiscoveryPhone::Identity identity;
        identity.ip = address.toString();
        discovery->answerIdentity = identity;
        const auto announce = [&discovery, identity] {
            discovery->announce(QStringLiteral("EVT_NODE_JOIN"), identity, 50008);
        };
        QObject::connect(&announcer, &QTimer::timeout, announce);
        announcer.start(3000);
        announce();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&discovery, identity] {
            discovery->announce(QStringLiteral("EVT_NODE_LEAVE"), identity, 50008);
        });
        std::printf("phonesim: announcing \"%s\" to 127.0.0.1:50008\n", qPrintable(identity.name));
        std::fflush(stdout);
    }

    // Commands written close together arrive in one read: each whole line of
    // it runs, and the notifier cannot fire again for what a buffered reader
    // would keep back.
    phonesim::PhonesimFlood flood(mainChannel, mirroring.get(), say);
    const auto perform = [&](const QString& line) {
        QString error;
        if (line.section(u' ', 0, 0) != QLatin1String("hold"))
            runCommand(mainChannel, sharing.get(), call, mirroring.get(), flood, usb.get(), line);
        else if (!holds.arm(line.section(u' ', 1), &error))
            std::fprintf(stderr, "phonesim: %s\n", qPrintable(error));
    };
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64 * 1024];
        const ssize_t got = ::read(0, buffer, sizeof(buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            input.setEnabled(false); // end of input: keep serving
            if (!pending.trimmed().isEmpty())
                perform(QString::fromUtf8(std::exchange(pending, {})).trimmed());
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            perform(line);
        }
    });
    return app.exec();
}
