// phonesim: serves the simulated phone's channels on loopback for manual runs
// against the application.
#include "MainChannelPhoneServer.h"

#include "MainChannel/CryptoppUtil.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("phonesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated phone on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("main-port"), QStringLiteral("Main-channel port."),
                                        QStringLiteral("port"), QStringLiteral("15000"));
    const QCommandLineOption ivOption(QStringLiteral("iv-text"),
                                      QStringLiteral("Text the IV is derived from (as the computer's setting)."),
                                      QStringLiteral("text"), CryptoppUtil::DefaultIVText);
    const QCommandLineOption passKeyOption(QStringLiteral("pass-key"),
                                           QStringLiteral("Ask for the pass key to be confirmed on both screens."));
    const QCommandLineOption refuseOption(QStringLiteral("refuse"), QStringLiteral("Answer \"Verified\" 0."));
    const QCommandLineOption misbehaveOption(
        QStringLiteral("misbehave"), QStringLiteral("wrong-proof, wrong-key-length, key-not-on-curve or silence."),
        QStringLiteral("kind"));
    parser.addOptions({portOption, ivOption, passKeyOption, refuseOption, misbehaveOption});
    parser.process(app);

    phonesim::MainChannelPhoneOptions options;
    options.ivText = parser.value(ivOption);
    options.askForPassKey = parser.isSet(passKeyOption);
    options.confirms = !parser.isSet(refuseOption);
    const QString kind = parser.value(misbehaveOption);
    if (kind == QLatin1String("wrong-proof"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::WrongProof;
    else if (kind == QLatin1String("wrong-key-length"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::WrongKeyLength;
    else if (kind == QLatin1String("key-not-on-curve"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::KeyNotOnCurve;
    else if (kind == QLatin1String("silence"))
        options.misbehaviour = phonesim::MainChannelMisbehaviour::Silence;
    else if (!kind.isEmpty()) {
        std::fprintf(stderr, "phonesim: unknown misbehaviour %s\n", qPrintable(kind));
        return 2;
    }

    phonesim::MainChannelPhoneServer mainChannel(options);
    mainChannel.setPhoneConfirmDelayMs(1000);
    if (!mainChannel.listen(quint16(parser.value(portOption).toUShort()))) {
        std::fprintf(stderr, "phonesim: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    QObject::connect(&mainChannel, &phonesim::MainChannelPhoneServer::passKeyShown, [](const QString& passKey) {
        // The phone's screen; a simulated phone has no secrets to keep.
        std::printf("phonesim: pass key %s\n", qPrintable(passKey));
        std::fflush(stdout);
    });
    std::printf("phonesim: main channel on 127.0.0.1:%u\n", unsigned(mainChannel.port()));
    std::fflush(stdout);
    return app.exec();
}
