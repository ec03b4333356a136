// The handshake's decisions. Every call into the delegate comes last in its
// method: the delegate may end the channel, and this object with it.
#include "MainChannel/MCAuthenticationHandshake.h"

#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCAuthenticationMessages.h"

#include "common/ZRSystemInfo.h"
#include "platform/QtLog.h"

namespace {
// Runs the three-step authentication with the phone as a state machine. start sends SEQ1, each
// answer is accepted only in the state that awaits it and triggers the next request, and the third
// answer leads to complete or fail. The key material and the phone's values live in the shared
// CryptoppUtil, while this object keeps the state, the two confirmations and the popup flag. When
// the phone asks for a pass key, its answer and the popup result may come in either order, and
// both are needed.
constexpr const char* kTag = "MC";
} // namespace

const QString MCAuthenticationErrorDomain = QStringLiteral("MCAuthenticationErrorDomain");

// Keeps a reference and plain pointers, so all of them must outlive this object's use of them. The
// popup may be null; the delegate is called without a check and must not be.
MCAuthenticationHandshake::MCAuthenticationHandshake(CryptoppUtil& crypto, Delegate* delegate,
                                                     MCPassKeyPopupPresenter* popup)
    : m_crypto(crypto)
    , m_delegate(delegate)
    , m_popup(popup)
{
}

void MCAuthenticationHandshake::startWithLocalAddress(const QString& localAddress, bool overUSB)
{
    const std::optional<QString> mac = ZRSystemInfo::macAddressWithIpAddress(localAddress, QStringLiteral(":"));
    if (!mac)
        VQ_LOG_WARN(kTag) << "No MAC address for the local address; the identity hash is made of an empty text";
    start(mac.value_or(QString()), ZRSystemInfo::hostName(), overUSB);
}

// Can be called again on the same object: it drops the popup, confirmations and pass key of an
// earlier run before sending SEQ1.
void MCAuthenticationHandshake::start(const QString& macAddress, const QString& hostName, bool overUSB)
{
    closePopupIfShown(false);
    m_isUserConfirmOnPC = false;
    m_isUserConfirmOnMobile = false;
    m_passKeyAuth.clear();
    // Must precede getHashOfMacFromSink, which stores its result as myUid in the domain reset
    // here.
    m_crypto.initValueMyDomain();

    auto request = std::make_shared<MCAuthenticationRequestMessageFirstSEQ>();
    request->setMacAddress(m_crypto.getHashOfMacFromSink(macAddress));
    request->setDeviceName(hostName);
    request->setDeviceType(QStringLiteral("PC"));
    request->setConnectType(overUSB ? QStringLiteral("USB") : QStringLiteral("WIFI"));
    // Set before sending, because an answer handed in during the send is dropped unless the state
    // already expects it.
    m_state = State::SEQ1Sent;
    VQ_LOG_INFO(kTag) << "Authentication started";
    m_delegate->authenticationHandshakeSendMessage(request);
}

// Answers whether the message belonged to the handshake, not whether it was accepted: answers
// dropped out of turn still give true.
bool MCAuthenticationHandshake::processAuthenticationMessage(const MCMessage& message)
{
    if (const auto* first = dynamic_cast<const MCAuthenticationResponseMessageFirstSEQ*>(&message))
        processAuthenticationMessageSEQ01(*first);
    else if (const auto* second = dynamic_cast<const MCAuthenticationResponseMessageSecondSEQ*>(&message))
        processAuthenticationMessageSEQ02(*second);
    else if (const auto* third = dynamic_cast<const MCThirdAuthenResponse*>(&message))
        processAuthenticationMessageSEQ03(*third);
    else if (message.type() == MCMessageTypeAuth)
        VQ_LOG_WARN(kTag) << "Dropped an authentication message of no known step";
    else
        return false;
    // Touches no member, since the step just run may have ended this object through the delegate.
    return true;
}

void MCAuthenticationHandshake::processAuthenticationMessageSEQ01(const MCAuthenticationResponseMessageFirstSEQ& answer)
{
    // SEQ1 is the one answer also taken in later states, up to SEQ3Sent. Before the start, after
    // completion and after a failure it is dropped.
    if (m_state != State::SEQ1Sent && m_state != State::SEQ2Sent && m_state != State::SEQ3Sent) {
        VQ_LOG_WARN(kTag) << "Dropped a SEQ1 answer out of turn";
        return;
    }
    if (m_state != State::SEQ1Sent) {
        // The phone started over: so do we, with a new key pair.
        VQ_LOG_INFO(kTag) << "Repeated SEQ1 answer: authentication starts again from the key exchange";
        closePopupIfShown(false);
        m_isUserConfirmOnPC = false;
        m_isUserConfirmOnMobile = false;
        m_passKeyAuth.clear();
    }
    m_crypto.setHPubKeyFromDevice(answer.hPubKey());
    m_crypto.setUidFromDevice(answer.uID());
    m_crypto.setIsShow(answer.show());
    m_crypto.setDeviceName(answer.deviceName());

    auto request = std::make_shared<MCAuthenticationRequestMessageSecondSEQ>();
    request->setPubKey(m_crypto.generatePublicKey());
    // On a repeated SEQ1 this also steps back from SEQ3Sent, so a late SEQ3 answer of the
    // abandoned round is dropped.
    m_state = State::SEQ2Sent;
    m_delegate->authenticationHandshakeSendMessage(request);
}

// Checks the agreed secret, the phone's proof, the means to show a pass key and this computer's
// own proof, in that order. Each failure ends the handshake before SEQ3 is sent.
void MCAuthenticationHandshake::processAuthenticationMessageSEQ02(const MCAuthenticationResponseMessageSecondSEQ& answer)
{
    if (m_state != State::SEQ2Sent) {
        VQ_LOG_WARN(kTag) << "Dropped a SEQ2 answer out of turn";
        return;
    }
    m_crypto.setPubKeyFromDevice(answer.devicePubKey());
    m_crypto.setHMACFromDevice(answer.deviceHMAC());
    m_crypto.generateSharedSecret(answer.devicePubKey());
    // Tested ahead of the proof: without a secret every proof fails, and a bad key would be
    // reported as a proof mismatch.
    if (!m_crypto.hasSharedSecret()) {
        fail("processAuthenticationMessage_SEQ02", MCAuthenticationErrorKeyAgreement,
             QStringLiteral("The phone's public key is not a valid key."));
        return;
    }
    if (!m_crypto.verificationHMAC(answer.deviceHMAC())) {
        fail("processAuthenticationMessage_SEQ02", MCAuthenticationErrorProofMismatch,
             QStringLiteral("The phone could not prove that it holds the agreed key."));
        return;
    }
    if (m_crypto.isShow() && !m_popup) {
        fail("processAuthenticationMessage_SEQ02", MCAuthenticationErrorRefusedOnComputer,
             QStringLiteral("The phone asks for a pass-key confirmation that cannot be shown."));
        return;
    }
    const QString proof = m_crypto.generateHMACValue();
    if (proof.isNull()) {
        fail("processAuthenticationMessage_SEQ02", MCAuthenticationErrorProofUnavailable,
             QStringLiteral("This computer's proof could not be computed."));
        return;
    }
    auto request = std::make_shared<MCThirdAuthenticationMessageRequest>();
    request->setHMAC(proof);
    request->setVerify(QStringLiteral("true"));

    // Everything is settled before SEQ3 goes out, since the answer may be
    // handed in while it is being sent.
    m_crypto.generateSessionKey();
    m_state = State::SEQ3Sent;
    // The popup pointer is known to be set here, as the check above fails the handshake when a
    // pass key is wanted without one.
    if (m_crypto.isShow()) {
        m_passKeyAuth = m_crypto.generatePassKey();
        // Raised before the popup opens, because popUpDidClosedWithSenderTag ignores results while
        // the flag is down.
        m_popupShown = true;
        m_popup->showAuthenticationPopUpWithPassKeyAndDeviceName(m_passKeyAuth, m_crypto.deviceName());
    }
    m_delegate->authenticationHandshakeSendMessage(request);
}

void MCAuthenticationHandshake::processAuthenticationMessageSEQ03(const MCThirdAuthenResponse& answer)
{
    if (m_state != State::SEQ3Sent) {
        VQ_LOG_WARN(kTag) << "Dropped a SEQ3 answer out of turn";
        return;
    }
    m_isUserConfirmOnMobile = answer.isConfirmed();
    // Without a pass key the phone's user had nothing to confirm: the proofs
    // already matched, and its answer completes the handshake whatever it says.
    if (!m_crypto.isShow()) {
        if (!m_isUserConfirmOnMobile)
            VQ_LOG_INFO(kTag) << "The phone answered the last step as cancelled; no pass key was asked for";
        complete();
        return;
    }
    // A pass key refused on the phone ends the handshake at once.
    if (!m_isUserConfirmOnMobile) {
        fail("processAuthenticationMessage_SEQ03", MCAuthenticationErrorRefusedOnPhone,
             QStringLiteral("The phone did not confirm the pass key."));
        return;
    }
    // The state stays SEQ3Sent while the computer's user decides, so a later refusal from the
    // phone still ends the handshake.
    checkConfirmedOnBothSide();
}

void MCAuthenticationHandshake::popUpDidClosedWithSenderTag(int tag)
{
    // A result can arrive after the phone has refused or the handshake has restarted; by then the
    // flag is down and the result no longer counts.
    if (m_state != State::SEQ3Sent || !m_popupShown) {
        VQ_LOG_WARN(kTag) << "Pass-key popup result without a pending confirmation ignored";
        return;
    }
    // The popup has closed itself, so the flag is lowered first; otherwise fail would ask the
    // presenter to close it again.
    m_popupShown = false;
    // Any tag other than PopupTagOK counts as a refusal.
    if (tag != PopupTagOK) {
        m_isUserConfirmOnPC = false;
        fail("popUpDidClosedWithSenderTag", MCAuthenticationErrorRefusedOnComputer,
             QStringLiteral("The pass key was refused on this computer."));
        return;
    }
    m_isUserConfirmOnPC = true;
    checkConfirmedOnBothSide();
}

// Only takes the popup down; the state stays as it is and the delegate is not told.
void MCAuthenticationHandshake::connectionDidClose() { closePopupIfShown(true); }

// Called after each side confirms. If the phone confirms first, the computer's flag is still false
// and nothing happens; the popup's OK then completes the handshake.
void MCAuthenticationHandshake::checkConfirmedOnBothSide()
{
    if (m_isUserConfirmOnMobile && m_isUserConfirmOnPC)
        complete();
}

void MCAuthenticationHandshake::complete()
{
    m_state = State::Complete;
    VQ_LOG_INFO(kTag) << "Authentication complete";
    m_delegate->authenticationHandshakeDidComplete();
}

// Ends the handshake for good: in Failed every answer and popup result is dropped until start runs
// again. The method name goes to the log only, the description also into the error.
void MCAuthenticationHandshake::fail(const char* method, MCAuthenticationError code, const QString& description)
{
    m_state = State::Failed;
    closePopupIfShown(true);
    VQ_LOG_ERROR(kTag) << method << " AUTHENTICATION FAILED! " << description;
    m_delegate->authenticationHandshakeDidFail(platform::makeError(MCAuthenticationErrorDomain, code, description));
}

// With connectionEnds false the handshake is restarting and the popup is just dismissed. Calling
// it with no popup shown does nothing.
void MCAuthenticationHandshake::closePopupIfShown(bool connectionEnds)
{
    if (!m_popupShown)
        return;
    // Lowered before the presenter is called, so a result reported while closing is ignored.
    m_popupShown = false;
    if (!m_popup)
        return;
    if (connectionEnds)
        m_popup->willClosePopAuthenticationPopupIfExist();
    else
        m_popup->dismissAuthenticationPopUp();
}
