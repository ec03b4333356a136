// Parameter rules of the handshake's messages.
#include "MainChannel/MCAuthenticationMessages.h"

namespace {

// Exactly 1 (or true); 1.5 and 2 do not count.
bool isOne(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // An absent parameter gives an invalid variant and so false; text that is no number converts
    // to 0.0 and fails as well.
    return value.isValid() && value.toDouble() == 1.0;
}

} // namespace

DictionaryPrototypes MCAuthenticationRequestMessageFirstSEQ::parametersDictionaryPrototypes()
{
    // Each rule pairs the name used in the message with the key that the header's accessors pass
    // to valueForKey, so a changed key must be changed in both places.
    return {mcTextRule("MAC", "macAddress"), mcTextRule("Name", "deviceName"), mcTextRule("Device", "deviceType"),
            mcTextRule("Type", "connectType")};
}

DictionaryPrototypes MCAuthenticationResponseMessageFirstSEQ::parametersDictionaryPrototypes()
{
    return {mcTextRule("HPubKey", "hPubKey"), mcTextRule("UID", "uID"), mcNumberRule("Show", "show").makeOptional(),
            mcTextRule("Device", "deviceType").makeOptional(), mcTextRule("Name", "deviceName").makeOptional()};
}

bool MCAuthenticationResponseMessageFirstSEQ::show() const { return mcIsTrue(valueForKey(QStringLiteral("show"))); }

DictionaryPrototypes MCAuthenticationRequestMessageSecondSEQ::parametersDictionaryPrototypes()
{
    return {mcTextRule("PubKey", "pubKey")};
}

DictionaryPrototypes MCAuthenticationResponseMessageSecondSEQ::parametersDictionaryPrototypes()
{
    // "PubKey" is stored under devicePubKey here but under pubKey in the request, so the two keys
    // cannot be exchanged.
    return {mcTextRule("PubKey", "devicePubKey"), mcTextRule("HMAC", "deviceHMAC")};
}

DictionaryPrototypes MCThirdAuthenticationMessageRequest::parametersDictionaryPrototypes()
{
    return {mcTextRule("HMAC", "hMAC"), mcTextRule("Verify", "verify")};
}

DictionaryPrototypes MCThirdAuthenResponse::parametersDictionaryPrototypes() { return {mcNumberRule("Verified", "isVerify")}; }

// Stricter than show(): a "Verified" of 2 is no confirmation, while a "Show" of 2 counts as yes.
bool MCThirdAuthenResponse::isConfirmed() const { return isOne(isVerify()); }
