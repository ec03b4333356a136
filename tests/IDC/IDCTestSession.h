// A session as the IDC tests need it: the computer's cipher and the phone's
// codec agreed on one session key, and an authentication flag the test sets.
#pragma once

#include "IDC/IDCSessionCrypto.h"
#include "IDCPhoneCodec.h"
#include "MainChannel/CryptoppUtil.h"
#include "MainChannelPhoneCrypto.h"

#include <memory>

namespace idctest {

struct TestSession {
    CryptoppUtil computer;
    phonesim::IDCPhoneCodec phoneCodec{CryptoppUtil::DefaultIVText};
    bool authComplete = false;
    std::shared_ptr<IDCCryptoppSessionCrypto> crypto =
        std::make_shared<IDCCryptoppSessionCrypto>(computer, [this] { return authComplete; });

    // Runs the key agreement of both ends; the phone's codec gets the key.
    void agreeSessionKey()
    {
        const QString phoneUid = QStringLiteral("OtA0n0EpFzpNECVNlJDWP07dhpw=");
        phonesim::MainChannelPhoneCrypto phone(CryptoppUtil::DefaultIVText);
        computer.initValueMyDomain();
        computer.getHashOfMacFromSink(QStringLiteral("A4:5E:60:C1:2B:7F"));
        const QString computerKey = computer.generatePublicKey();
        phone.generateKeyPair();
        computer.setUidFromDevice(phoneUid);
        computer.generateSharedSecret(phone.publicKeyText());
        computer.generateSessionKey();
        phone.agree(computerKey);
        phoneCodec.setSessionKey(phone.sessionKey(computer.myUid(), phoneUid));
    }

    void authenticate()
    {
        agreeSessionKey();
        authComplete = true;
    }
};

} // namespace idctest
