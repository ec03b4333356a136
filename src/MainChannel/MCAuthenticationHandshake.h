// The main channel's three-step authentication (SEQ1 to SEQ3) with the
// optional pass-key confirmation, as a state machine that sends through its
// delegate and reads the phone's answers as they are handed in, so that it
// runs with or without a socket.
#pragma once

#include "MainChannel/MCMessage.h"

#include "platform/Error.h"

#include <QString>

#include <memory>

class CryptoppUtil;
class MCAuthenticationResponseMessageFirstSEQ;
class MCAuthenticationResponseMessageSecondSEQ;
class MCThirdAuthenResponse;

extern const QString MCAuthenticationErrorDomain;

enum MCAuthenticationError : long {
    // The phone's public key is no valid point of the curve.
    MCAuthenticationErrorKeyAgreement = 1,
    // The phone's proof does not match the agreed secret.
    MCAuthenticationErrorProofMismatch = 2,
    // This computer's proof could not be computed.
    MCAuthenticationErrorProofUnavailable = 3,
    // The phone's "Verified" was not true.
    MCAuthenticationErrorRefusedOnPhone = 4,
    // The user refused the pass key on this computer. The channel then ignores
    // device arrivals for a moment and disconnects.
    MCAuthenticationErrorRefusedOnComputer = 5,
};

// The pass-key confirmation as the main window offers it. Closing with a
// button reports through MCAuthenticationHandshake::popUpDidClosedWithSenderTag;
// the close icon reports nothing.
class MCPassKeyPopupPresenter {
public:
    virtual ~MCPassKeyPopupPresenter() = default;
    virtual void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString& deviceName) = 0;
    // The connection ends with the popup open: device arrivals are ignored
    // for a moment, as the phone goes, and the popup closes.
    virtual void willClosePopAuthenticationPopupIfExist() = 0;
    // The connection goes on but the key shown is stale (the phone started
    // over): the popup closes without a result and nothing else changes.
    virtual void dismissAuthenticationPopUp() {}
};

class MCAuthenticationHandshake {
public:
    enum class State { NotStarted, SEQ1Sent, SEQ2Sent, SEQ3Sent, Complete, Failed };

    // Button tags of the pass-key popup.
    static constexpr int PopupTagOK = 1;
    static constexpr int PopupTagCancel = 2;

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Sends one handshake message, unencrypted.
        virtual void authenticationHandshakeSendMessage(const std::shared_ptr<MCMessage>& message) = 0;
        // Both ends are authenticated and the session key is ready; called once.
        virtual void authenticationHandshakeDidComplete() = 0;
        // The handshake is over without success; called once.
        virtual void authenticationHandshakeDidFail(const platform::ErrorPtr& error) = 0;
    };

    // crypto and delegate must outlive the handshake; popup may be null when
    // no confirmation can be shown (a phone asking for one is then refused).
    MCAuthenticationHandshake(CryptoppUtil& crypto, Delegate* delegate, MCPassKeyPopupPresenter* popup);

    // Step 1: a fresh domain and SEQ1 with this computer's identity hash of
    // the MAC-address text, its host name, "PC" and the connection type.
    void start(const QString& macAddress, const QString& hostName, bool overUSB);
    // The same with the MAC address of the interface that holds the socket's
    // local address and this computer's host name.
    void startWithLocalAddress(const QString& localAddress, bool overUSB);

    // Takes a received message; false when it is no handshake answer. Answers
    // that come out of turn, or after the end, are logged and dropped.
    bool processAuthenticationMessage(const MCMessage& message);

    // The pass-key popup closed with a button (1 OK, 2 Cancel).
    void popUpDidClosedWithSenderTag(int tag);

    // The connection went away: an open pass-key popup is closed.
    void connectionDidClose();

    State state() const { return m_state; }
    bool isAuthenticationComplete() const { return m_state == State::Complete; }
    bool isUserConfirmOnPC() const { return m_isUserConfirmOnPC; }
    bool isUserConfirmOnMobile() const { return m_isUserConfirmOnMobile; }
    // The pass key shown, when the phone asked for one.
    QString passKeyAuth() const { return m_passKeyAuth; }

private:
    void processAuthenticationMessageSEQ01(const MCAuthenticationResponseMessageFirstSEQ& answer);
    void processAuthenticationMessageSEQ02(const MCAuthenticationResponseMessageSecondSEQ& answer);
    void processAuthenticationMessageSEQ03(const MCThirdAuthenResponse& answer);
    void checkConfirmedOnBothSide();
    void complete();
    void fail(const char* method, MCAuthenticationError code, const QString& description);
    // connectionEnds: the connection goes with the popup (see the presenter).
    void closePopupIfShown(bool connectionEnds);

    CryptoppUtil& m_crypto;
    Delegate* m_delegate;
    MCPassKeyPopupPresenter* m_popup;
    State m_state = State::NotStarted;
    bool m_isUserConfirmOnPC = false;
    bool m_isUserConfirmOnMobile = false;
    bool m_popupShown = false;
    QString m_passKeyAuth;
};
