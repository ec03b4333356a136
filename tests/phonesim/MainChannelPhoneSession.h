// The phone's side of the main channel at the level of envelopes: the
// authentication answers, the pass key on the phone, the terminal information,
// the keep-alive and mode-switch answers, and the misbehaviours tests ask for.
// No socket; MainChannelPhoneServer carries it.
#pragma once

#include "MainChannelPhoneCrypto.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace phonesim {

enum class MainChannelMisbehaviour {
    None,
    WrongProof, // the SEQ2 proof does not match
    WrongKeyLength, // the SEQ2 key decodes to 132 bytes
    KeyNotOnCurve, // the SEQ2 key is 133 bytes but no point of the curve
    Silence, // nothing is ever answered
    SilentAfterAuthentication, // the handshake is answered, then nothing more
    UnansweredMirroring, // "ChangePSSState" is never answered, as a capture prompt nobody answers
};

struct MainChannelPhoneOptions {
    // The text the IV is derived from; the phone's app and the computer are configured alike.
    QString ivText;
    QString uid = MainChannelPhoneCrypto::identityHash(QStringLiteral("PHONESIM-0001"));
    QString deviceName = QStringLiteral("Simulated Phone");
    // Ask for the pass key to be confirmed on both screens ("Show").
    bool askForPassKey = false;
    // The phone's "Verified": whether the phone's user (or, without a pass key,
    // the phone itself) accepts the computer.
    bool confirms = true;
    MainChannelMisbehaviour misbehaviour = MainChannelMisbehaviour::None;
    // Layout of the phone's key text.
    int keyLineLength = 64;
    QString keyLineEnd = QStringLiteral("\n");
    // "PARAM" of the answer to "TerminalInfo".
    QVariantMap terminalInfo = defaultTerminalInfo();
    // Whether "CheckConnect" requests are answered.
    bool answersKeepAlive = true;
    // Whether "ChangePSSState" is answered "RESULT" 1; a phone whose user
    // declines the screen capture answers 0 and never mirrors.
    bool mirrors = true;

    static QVariantMap defaultTerminalInfo();
};

class MainChannelPhoneSession {
public:
    explicit MainChannelPhoneSession(MainChannelPhoneOptions options);

    // One envelope from the computer (already deciphered); answers the envelopes to send back.
    std::vector<QVariantMap> handleEnvelope(const QVariantMap& envelope);
    // The phone's user answers the pass key; the SEQ3 answer goes out once the
    // computer's SEQ3 is there too.
    std::vector<QVariantMap> confirmOnPhone();

    const MainChannelPhoneOptions& options() const { return m_options; }
    // A phone that stops answering keep-alives, or starts again.
    void setAnswersKeepAlive(bool answers) { m_options.answersKeepAlive = answers; }
    // The phone answered SEQ3 with "Verified" 1: from now on it enciphers.
    bool isAuthenticated() const { return m_authenticated; }
    QByteArray sessionKey() const { return m_sessionKey; }
    // The pass key the phone shows, once it has the secret (when it asked for one).
    QString passKey() const { return m_passKey; }
    // The computer's SEQ1 parameters.
    QVariantMap computerIdentity() const { return m_computerIdentity; }
    // Whether the computer's proof held.
    bool computerProofHeld() const { return m_computerProofHeld; }
    const std::vector<QVariantMap>& received() const { return m_received; }
    const MainChannelPhoneCrypto& crypto() const { return m_crypto; }

private:
    std::vector<QVariantMap> answerAuthentication(const QString& step, const QVariantMap& parameters);
    std::vector<QVariantMap> answerSEQ3IfReady();

    MainChannelPhoneOptions m_options;
    MainChannelPhoneCrypto m_crypto;
    QVariantMap m_computerIdentity;
    QString m_computerKeyText;
    QString m_ownKeyText;
    QString m_passKey;
    QByteArray m_sessionKey;
    bool m_computerProofHeld = false;
    bool m_seq3Received = false;
    bool m_seq3Answered = false;
    bool m_phoneUserAnswered = false;
    bool m_authenticated = false;
    std::vector<QVariantMap> m_received;
};

} // namespace phonesim
