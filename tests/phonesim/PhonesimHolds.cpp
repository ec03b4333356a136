/*
 * Delays a simulated phone's answers: a hold is armed from text, then served by sleeping on the
 * thread that reaches the named step. The watch overloads route each channel's arrivals to at(),
 * which consults two tables, one for single steps and one for whole channels, under one mutex. An
 * armed step must match, letter for letter, the name that mtpStep, sharingStep or the envelope's
 * MSG gives; arm() accepts other names, and such a hold just waits unserved.
 */
#include "PhonesimHolds.h"

#include "KMSPhone.h"
#include "MainChannelPhoneServer.h"
#include "PhonesimUsb.h"

#include <QStringList>

#include <chrono>
#include <thread>

namespace phonesim {

bool PhonesimHolds::arm(const QString& words, QString* error)
{
    const QStringList parts = words.split(u' ', Qt::SkipEmptyParts);
    bool number = false;
    // With any other count of words, number stays false, so the one check below covers count,
    // non-numbers and range.
    const int ms = parts.size() == 3 ? parts.at(2).toInt(&number) : 0;
    // A hold past a minute is no late answer but a phone that is gone.
    if (!number || ms < 0 || ms > 60000) {
        *error = QStringLiteral("hold needs CHANNEL STEP MS, MS from 0 to 60000");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Arming again empties the set of steps already held, so each step of the channel is held
        // once more.
        if (parts.at(1) == QLatin1String("*"))
            m_everyStep[parts.at(0)] = {ms, {}};
        else
            m_holds[{parts.at(0), parts.at(1)}] = ms;
    }
    m_say(QStringLiteral("hold %1 %2 armed").arg(parts.at(0), parts.at(1)));
    return true;
}

void PhonesimHolds::at(const QString& channel, const QString& step)
{
    int ms = 0;
    {
        // The lock ends before the sleep, so other threads can arm and serve holds meanwhile.
        std::lock_guard<std::mutex> guard(m_lock);
        const auto hold = m_holds.find({channel, step});
        const auto every = m_everyStep.find(channel);
        // A single-step hold goes first and leaves the channel's set untouched. With "main SEQ2
        // 200" and "main * 500" armed, the first SEQ2 waits 200 ms, the second 500 ms and the
        // third passes at once, as insert then finds it present.
        if (hold != m_holds.end()) {
            ms = hold->second;
            m_holds.erase(hold);
        } else if (every != m_everyStep.end() && every->second.second.insert(step).second) {
            ms = every->second.first;
        } else {
            return;
        }
    }
    // Stamped on the monotonic clock, which a test on this machine shares.
    const auto now = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    m_say(QStringLiteral("hold %1 %2 holding %3 ms from %4").arg(channel, step).arg(ms).arg(now()));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    m_say(QStringLiteral("hold %1 %2 answering at %3").arg(channel, step).arg(now()));
}

void PhonesimHolds::watch(MainChannelPhoneServer& mainChannel)
{
    // Told before the session answers it.
    QObject::connect(&mainChannel, &MainChannelPhoneServer::envelopeReceived, [this](const QVariantMap& envelope) {
        // Connected without a context object, this runs directly in the emitting thread, so the
        // sleep delays that thread; this object must outlive the emissions.
        at(QStringLiteral("main"), envelope.value(QStringLiteral("MSG")).toString());
    });
}

void PhonesimHolds::watch(kms::KMSPhone& sharing)
{
    QObject::connect(&sharing, &kms::KMSPhone::messageArriving, [this](kms::Channel channel, quint8 type) {
        if (channel != kms::Channel::Udp)
            at(QStringLiteral("sharing"), sharingStep(channel == kms::Channel::File, type));
    });
}

void PhonesimHolds::watch(PhonesimUsb& usb)
{
    usb.setBeforeMtpAnswer([this](std::uint16_t code) { at(QStringLiteral("mtp"), mtpStep(code)); });
}

QString PhonesimHolds::mtpStep(std::uint16_t code)
{
    static const std::map<std::uint16_t, const char*> names{
        {0x1001, "GetDeviceInfo"},    {0x1002, "OpenSession"},      {0x1003, "CloseSession"},
        {0x1004, "GetStorageIDs"},    {0x1005, "GetStorageInfo"},   {0x1007, "GetObjectHandles"},
        {0x1008, "GetObjectInfo"},    {0x1009, "GetObject"},        {0x100B, "DeleteObject"},
        {0x100C, "SendObjectInfo"},   {0x100D, "SendObject"},       {0x1014, "GetDevicePropDesc"},
        {0x1015, "GetDevicePropValue"}, {0x101B, "GetPartialObject"}, {0x9801, "GetObjectPropsSupported"},
        {0x9802, "GetObjectPropDesc"}, {0x9803, "GetObjectPropValue"}, {0x9805, "GetObjectPropList"}};
    const auto name = names.find(code);
    // Hex letters come out in lower case: an unnamed 0x100F is armed as "0x100f".
    return name != names.end() ? QString::fromLatin1(name->second)
                               : QStringLiteral("0x%1").arg(code, 4, 16, QLatin1Char('0'));
}

QString PhonesimHolds::sharingStep(bool fileConnection, quint8 type)
{
    if (fileConnection) {
        switch (type) {
        case 40: return QStringLiteral("file-start");
        case 41: return QStringLiteral("file-data");
        case 42: return QStringLiteral("file-end");
        default: break;
        }
    } else {
        switch (type) {
        case 4: return QStringLiteral("confirm");
        case 90: return QStringLiteral("key-exchange");
        case 102: return QStringLiteral("request");
        case 105: return QStringLiteral("response");
        default: break;
        }
    }
    // Type 40 is "file-start" on the file connection but "main-40" on the other.
    return QStringLiteral("%1-%2").arg(fileConnection ? u"file" : u"main").arg(type);
}

} // namespace phonesim
