// A phone that answers late at a step of its own choosing: "hold CHANNEL STEP
// MS" makes the next arrival of STEP on CHANNEL hold the channel's thread for
// MS milliseconds before it answers, as a busy or slow phone does; STEP "*"
// holds the first arrival of each step of the channel in turn. Each hold
// serves once; the channels ask at their steps from whatever thread is theirs.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace phonesim {

class MainChannelPhoneServer;
class PhonesimUsb;
namespace kms {
class KMSPhone;
}

class PhonesimHolds {
public:
    using Say = std::function<void(const QString& line)>;

    explicit PhonesimHolds(Say say) : m_say(std::move(say)) {}

    // The words after "hold": CHANNEL STEP MS. False with the reason.
    bool arm(const QString& words, QString* error);
    // A channel reaching a step: holds this thread for the hold armed there.
    void at(const QString& channel, const QString& step);

    // The channels' steps: the main channel's by the message the phone answers
    // ("SEQ2", "TerminalInfo"), the sharing side's by the frame's role
    // ("confirm", "request", "file-data"), the MTP storage's by the operation
    // ("GetObjectHandles"). The cable's before its start.
    void watch(MainChannelPhoneServer& mainChannel);
    void watch(kms::KMSPhone& sharing);
    void watch(PhonesimUsb& usb);

    // The steps' names a channel gives: the MTP operations by name (their
    // code in hex where unnamed), the sharing side's frames by their role.
    static QString mtpStep(std::uint16_t code);
    static QString sharingStep(bool fileConnection, quint8 type);

private:
    Say m_say;
    std::mutex m_lock;
    std::map<std::pair<QString, QString>, int> m_holds;
    // Channels held at each step's first arrival: the hold and the steps held so far.
    std::map<QString, std::pair<int, std::set<QString>>> m_everyStep;
};

} // namespace phonesim
