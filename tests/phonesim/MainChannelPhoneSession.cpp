// The phone's answers on the main channel.
#include "MainChannelPhoneSession.h"

namespace phonesim {

namespace {

// Answers the computer's envelopes as the phone would, returning the replies for the caller to
// send. AUTH messages run a three-step handshake: SEQ1 makes a fresh key pair and resets the
// state, SEQ2 exchanges keys and proofs and derives the session key, and SEQ3 decides whether the
// session is authenticated. The steps share member state, so they must come in that order. REQ
// messages get a RESP with a RESULT, and an empty list means that nothing is to be sent.
QVariantMap envelope(const QString& type, const QString& name, const QVariant& parameters = {})
{
    QVariantMap map{{QStringLiteral("TYPE"), type}, {QStringLiteral("MSG"), name}};
    if (parameters.isValid())
        map.insert(QStringLiteral("PARAM"), parameters);
    return map;
}

} // namespace

QVariantMap MainChannelPhoneOptions::defaultTerminalInfo()
{
    return {{QStringLiteral("ModelName"), QStringLiteral("PHONESIM-P1")},
            {QStringLiteral("UserFriendlyDisplayName"), QStringLiteral("Simulated Phone")},
            {QStringLiteral("Platform"), QStringLiteral("Android")},
            {QStringLiteral("PlatformVersion"), QStringLiteral("9")},
            {QStringLiteral("DeviceType"), 0},
            {QStringLiteral("SerialNumber"), QStringLiteral("PHONESIM0001")},
            {QStringLiteral("HardWareMenuKey"), 0},
            {QStringLiteral("HardWareKey"), 0},
            {QStringLiteral("SIM_STATE"), 1},
            {QStringLiteral("CallForwardVersion"), QStringLiteral("40")},
            {QStringLiteral("Wifi_MACAddress"), QStringLiteral("02:00:5E:00:00:01")},
            {QStringLiteral("SrcWfdSupport"), 1},
            {QStringLiteral("SrcSwmSupport"), 1},
            {QStringLiteral("SourceEncryptVersion"), 1},
            {QStringLiteral("Resolution"), QVariantMap{{QStringLiteral("Width"), 1080}, {QStringLiteral("Height"), 1920}}},
            {QStringLiteral("ApkVersion"), QStringLiteral("4.2.0.0")}};
}

// m_crypto reads the text from m_options because the parameter has been moved from by then. This
// relies on m_options being declared before m_crypto.
MainChannelPhoneSession::MainChannelPhoneSession(MainChannelPhoneOptions options)
    : m_options(std::move(options))
    , m_crypto(m_options.ivText)
{
}

std::vector<QVariantMap> MainChannelPhoneSession::handleEnvelope(const QVariantMap& message)
{
    // Recorded before the silent misbehaviours return, so received() also lists messages that got
    // no answer. SilentAfterAuthentication still lets the SEQ3 answer out, as m_authenticated is
    // false when SEQ3 arrives.
    m_received.push_back(message);
    if (m_options.misbehaviour == MainChannelMisbehaviour::Silence
        || (m_options.misbehaviour == MainChannelMisbehaviour::SilentAfterAuthentication && m_authenticated))
        return {};
    const QString type = message.value(QStringLiteral("TYPE")).toString();
    const QString name = message.value(QStringLiteral("MSG")).toString();
    if (type == QLatin1String("AUTH"))
        return answerAuthentication(name, message.value(QStringLiteral("PARAM")).toMap());
    if (type != QLatin1String("REQ"))
        return {};
    QVariantMap answer = envelope(QStringLiteral("RESP"), name);
    answer.insert(QStringLiteral("RESULT"), 1);
    if (name == QLatin1String("CheckConnect"))
        return m_options.answersKeepAlive ? std::vector<QVariantMap>{answer} : std::vector<QVariantMap>{};
    if (name == QLatin1String("TerminalInfo")) {
        answer.insert(QStringLiteral("PARAM"), m_options.terminalInfo);
        return {answer};
    }
    if (name == QLatin1String("ChangePSSState")) {
        if (m_options.misbehaviour == MainChannelMisbehaviour::UnansweredMirroring)
            return {};
        if (!m_options.mirrors)
            answer.insert(QStringLiteral("RESULT"), 0);
        return {answer};
    }
    if (name == QLatin1String("ChangeKMSState"))
        return {answer};
    return {};
}

std::vector<QVariantMap> MainChannelPhoneSession::answerAuthentication(const QString& step,
                                                                       const QVariantMap& parameters)
{
    if (step == QLatin1String("SEQ1")) {
        m_computerIdentity = parameters;
        m_crypto.generateKeyPair();
        m_computerProofHeld = false;
        // A repeated SEQ1 starts the handshake over: a confirmation given for an earlier attempt
        // must not count for the new key pair.
        m_seq3Received = m_seq3Answered = m_phoneUserAnswered = m_authenticated = false;
        m_passKey.clear();
        // Only the hash of the key point goes out here; the key itself follows in SEQ2. The hash
        // covers the real point, even when a misbehaviour later sends an altered one.
        QVariantMap answer{{QStringLiteral("HPubKey"), MainChannelPhoneCrypto::base64(
                                                           MainChannelPhoneCrypto::sha256(m_crypto.publicKeyPoint()))},
                           {QStringLiteral("UID"), m_options.uid},
                           {QStringLiteral("Device"), QStringLiteral("Phone")},
                           {QStringLiteral("Name"), m_options.deviceName}};
        if (m_options.askForPassKey)
            answer.insert(QStringLiteral("Show"), 1);
        return {envelope(QStringLiteral("AUTH"), step, answer)};
    }
    const QString computerUid = m_computerIdentity.value(QStringLiteral("MAC")).toString();
    if (step == QLatin1String("SEQ2")) {
        m_computerKeyText = parameters.value(QStringLiteral("PubKey")).toString();
        m_crypto.agree(m_computerKeyText);
        m_ownKeyText = m_crypto.publicKeyText(m_options.keyLineLength, m_options.keyLineEnd);
        QString sentKey = m_ownKeyText;
        QByteArray point = m_crypto.publicKeyPoint();
        // The point is 133 bytes: 0x04 at index 0, X at 1 to 66 and Y at 67 to 132. Taking 132
        // bytes loses the last byte of Y, while flipping the lowest bit of byte 132 keeps the
        // length and spoils only the value.
        if (m_options.misbehaviour == MainChannelMisbehaviour::WrongKeyLength) {
            sentKey = MainChannelPhoneCrypto::base64(point.left(132));
        } else if (m_options.misbehaviour == MainChannelMisbehaviour::KeyNotOnCurve) {
            point[132] = char(point[132] ^ 0x01);
            sentKey = MainChannelPhoneCrypto::base64(point);
        }
        // The proof is made over the key text as sent, altered or not, so a bad key does not bring
        // a mismatched proof with it. m_ownKeyText takes the same text below, because the
        // computer's SEQ3 proof is checked against what it received.
        QString proof = m_crypto.proofForPeer(m_computerKeyText, sentKey, computerUid, m_options.uid);
        if (m_options.misbehaviour == MainChannelMisbehaviour::WrongProof) {
            QByteArray bytes = MainChannelPhoneCrypto::unbase64(proof);
            // Flipping the top bit, for example 0x3C to 0xBC, keeps the proof's length, so only
            // its value is wrong.
            bytes[0] = char(bytes[0] ^ 0x80);
            proof = MainChannelPhoneCrypto::base64(bytes);
        }
        m_ownKeyText = sentKey;
        m_sessionKey = m_crypto.sessionKey(computerUid, m_options.uid);
        if (m_options.askForPassKey)
            m_passKey = m_crypto.passKey(computerUid, m_options.uid);
        return {envelope(QStringLiteral("AUTH"), step,
                         QVariantMap{{QStringLiteral("PubKey"), sentKey}, {QStringLiteral("HMAC"), proof}})};
    }
    if (step == QLatin1String("SEQ3")) {
        // The proof is checked only if the computer itself reports "true"; failing either test
        // leads to "Verified" 0.
        m_computerProofHeld = parameters.value(QStringLiteral("Verify")) == QVariant(QStringLiteral("true"))
            && m_crypto.verifyPeerProof(parameters.value(QStringLiteral("HMAC")).toString(), m_computerKeyText,
                                        m_ownKeyText, computerUid, m_options.uid);
        m_seq3Received = true;
        return answerSEQ3IfReady();
    }
    return {};
}

std::vector<QVariantMap> MainChannelPhoneSession::confirmOnPhone()
{
    m_phoneUserAnswered = true;
    return answerSEQ3IfReady();
}

std::vector<QVariantMap> MainChannelPhoneSession::answerSEQ3IfReady()
{
    // SEQ3 and the user's confirmation may come in either order, and whichever is second releases
    // the answer. With a pass key, SEQ3 alone returns nothing, the first confirmOnPhone() then
    // answers, and a second one returns nothing again.
    if (!m_seq3Received || m_seq3Answered || (m_options.askForPassKey && !m_phoneUserAnswered))
        return {};
    m_seq3Answered = true;
    // A valid proof is not enough: with confirms false the answer is "Verified" 0 and the session
    // stays unauthenticated.
    const bool verified = m_computerProofHeld && m_options.confirms;
    m_authenticated = verified;
    return {envelope(QStringLiteral("AUTH"), QStringLiteral("SEQ3"),
                     QVariantMap{{QStringLiteral("Verified"), verified ? 1 : 0}})};
}

} // namespace phonesim
