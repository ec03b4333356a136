// The data-common message kinds the computer and the phone exchange: terminal
// and feature queries, the computer's description, input-capture and keyboard
// state, and the file-transfer negotiation.
#pragma once

#include "KMS/KMSDataCommonMessage.h"
#include "KMS/KMSFileInfo.h"

#include <QStringList>

extern const QString KMSFeatureFileTransferSupported; // "KMS_FT_SUPPORTED"

// A request or notification class of a generic kind with its class-level name.
#define VQ_KMS_NAMED(Class, Base, Name)                                                                          \
    VQ_MC_MESSAGE(Class, Base)                                                                                   \
public:                                                                                                          \
    static QString classMessageName() { return QStringLiteral(Name); }                                           \
                                                                                                                 \
private:

// Accessors of a file-set's "TransferID" in the property bag.
#define VQ_KMS_TRANSFER_ID                                                                                       \
public:                                                                                                          \
    qint64 transferId() const { return valueForKey(QStringLiteral("transferId")).toLongLong(); }                 \
    void setTransferId(qint64 v) { setValueForKey(QStringLiteral("transferId"), v); }                            \
                                                                                                                 \
private:

// Accessors of the "FileInfo" list.
#define VQ_KMS_FILE_INFOS                                                                                        \
public:                                                                                                          \
    QList<std::shared_ptr<KMSFileInfo>> fileInfos() const;                                                       \
    void setFileInfos(const QList<std::shared_ptr<KMSFileInfo>>& infos);                                         \
                                                                                                                 \
private:

class KMSTerminalInfoRequestMessage : public KMSDataCommonRequestMessage {
    VQ_KMS_NAMED(KMSTerminalInfoRequestMessage, KMSDataCommonRequestMessage, "TerminalInfo")
public:
    // Asks for ["IMEI", "IMSI", "ModelName", "MouseSpeed", "Display"].
    static std::shared_ptr<KMSTerminalInfoRequestMessage> standardRequest();
    static DictionaryPrototypes dictionaryPrototypes();
    QStringList requestInfos() const { return valueForKey(QStringLiteral("requestInfos")).toStringList(); }
    void setRequestInfos(const QStringList& v) { setValueForKey(QStringLiteral("requestInfos"), QVariant(v).toList()); }
};

class KMSTerminalInfoResponseMessage : public KMSDataCommonResponseMessage {
    VQ_KMS_RESPONSE(KMSTerminalInfoResponseMessage, "TerminalInfo")
};

class KMSFeatureListRequestMessage : public KMSDataCommonRequestMessage {
    VQ_KMS_NAMED(KMSFeatureListRequestMessage, KMSDataCommonRequestMessage, "FeatureList")
public:
    static DictionaryPrototypes dictionaryPrototypes();
    QString param() const { return valueForKey(QStringLiteral("param")).toString(); }
    void setParam(const QString& v) { setValueForKey(QStringLiteral("param"), mcTextValue(v)); }
};

class KMSFeatureListResponseMessage : public KMSDataCommonResponseMessage {
    VQ_KMS_RESPONSE(KMSFeatureListResponseMessage, "FeatureList")
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    QString version() const { return valueForKey(QStringLiteral("version")).toString(); }
    QStringList features() const { return valueForKey(QStringLiteral("features")).toStringList(); }
    void setFeatures(const QStringList& v) { setValueForKey(QStringLiteral("features"), QVariant(v).toList()); }
    bool supportsFileTransferFolder() const { return features().contains(KMSFeatureFileTransferSupported); }
};

class KMSSinkInfoRequestMessage : public KMSDataCommonRequestMessage {
    VQ_KMS_NAMED(KMSSinkInfoRequestMessage, KMSDataCommonRequestMessage, "SinkInfo")
public:
    static DictionaryPrototypes dictionaryPrototypes();
    QStringList requestInfos() const { return valueForKey(QStringLiteral("requestInfos")).toStringList(); }
};

class KMSSinkInfoResponseMessage : public KMSDataCommonResponseMessage {
    VQ_KMS_RESPONSE(KMSSinkInfoResponseMessage, "SinkInfo")
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // "KmsVer" "KMS_3.0" and "Extra" "PC" with the given address, name and MAC.
    static std::shared_ptr<KMSSinkInfoResponseMessage> responseWith(const QString& macAddress, const QString& name,
                                                                    const QString& ipAddress);
    VQ_MC_TEXT_PROPERTY(macAddress, setMacAddress, "macAddress")
    VQ_MC_TEXT_PROPERTY(name, setName, "name")
    VQ_MC_TEXT_PROPERTY(ipAddress, setIpAddress, "ipAddress")
    VQ_MC_TEXT_PROPERTY(kmsVersion, setKmsVersion, "kmsVersion")
    VQ_MC_TEXT_PROPERTY(extra, setExtra, "extra")
};

class KMSInitFileTransferRequestMessage : public KMSDataCommonRequestMessage {
    VQ_KMS_NAMED(KMSInitFileTransferRequestMessage, KMSDataCommonRequestMessage, "InitFileTransfer")
    VQ_KMS_TRANSFER_ID
    VQ_KMS_FILE_INFOS
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
};

class KMSInitFileTransferResponseMessage : public KMSDataCommonResponseMessage {
    VQ_KMS_RESPONSE(KMSInitFileTransferResponseMessage, "InitFileTransfer")
    VQ_KMS_TRANSFER_ID
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
};

class KMSMouseSpeedChangedNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSMouseSpeedChangedNotificationMessage, KMSDataCommonNotificationMessage, "MouseSpeed")
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    QVariant settingNum() const { return valueForKey(QStringLiteral("settingNum")); }
};

// Read from "PARAM"."Display"."Resolution", written flat in "PARAM".
class KMSDisplayChangedNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSDisplayChangedNotificationMessage, KMSDataCommonNotificationMessage, "DisplayChanged")
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    qint64 width() const { return valueForKey(QStringLiteral("width")).toLongLong(); }
    void setWidth(qint64 v) { setValueForKey(QStringLiteral("width"), v); }
    qint64 height() const { return valueForKey(QStringLiteral("height")).toLongLong(); }
    void setHeight(qint64 v) { setValueForKey(QStringLiteral("height"), v); }
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
};

// The three notifications only the computer sends: never registered.
class KMSKeyboardStateMessage : public KMSDataCommonMessage {
    VQ_KMS_NAMED(KMSKeyboardStateMessage, KMSDataCommonMessage, "KeyboardState")
public:
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // JSON booleans.
    void setLocks(bool capsLock, bool numLock, bool scrollLock);
};

class KMSHookStateEventMessage : public KMSDataCommonMessage {
    VQ_KMS_NAMED(KMSHookStateEventMessage, KMSDataCommonMessage, "HOOK_STATE_EVENT")
public:
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // The text "true" or "false", not a JSON boolean.
    void setIsHooking(bool hooking) { setValueForKey(QStringLiteral("isHooking"), hooking ? QStringLiteral("true") : QStringLiteral("false")); }
    QString isHooking() const { return valueForKey(QStringLiteral("isHooking")).toString(); }
};

class KMSTypeFileTransferMessage : public KMSDataCommonMessage {
    VQ_KMS_NAMED(KMSTypeFileTransferMessage, KMSDataCommonMessage, "SEND_FILE_NOTIFICATION")
public:
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // "PSS" or "DashBoard".
    VQ_MC_TEXT_PROPERTY(sender, setSender, "sender")
};

class KMSDragReadyNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSDragReadyNotificationMessage, KMSDataCommonNotificationMessage, "DragReady")
};

class KMSDragStartNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSDragStartNotificationMessage, KMSDataCommonNotificationMessage, "DragStart")
    VQ_KMS_TRANSFER_ID
    VQ_KMS_FILE_INFOS
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
};

class KMSDragDropFileTransferNotificationMessage : public KMSDataCommonNotificationMessage,
                                                   public KMSDataCommonResultFields {
    VQ_KMS_NAMED(KMSDragDropFileTransferNotificationMessage, KMSDataCommonNotificationMessage, "DragDropFileTransfer")
    VQ_KMS_TRANSFER_ID
    VQ_KMS_RESULT_PROPERTY
public:
    static DictionaryPrototypes dictionaryPrototypes();
    static DictionaryPrototypes parametersDictionaryPrototypes();
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QVariantMap dictionary() const override;
};

class KMSsendMeNextFileNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSsendMeNextFileNotificationMessage, KMSDataCommonNotificationMessage, "SendMeNextFile")
    VQ_KMS_TRANSFER_ID
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(fileName, setFileName, "fileName")
};

class KMSCanceledOneFileNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSCanceledOneFileNotificationMessage, KMSDataCommonNotificationMessage, "CanceledNextFile")
    VQ_KMS_TRANSFER_ID
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(fileName, setFileName, "fileName")
};

class KMSCanceledAllFilesNotificationMessage : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSCanceledAllFilesNotificationMessage, KMSDataCommonNotificationMessage, "CanceledAllFiles")
    VQ_KMS_TRANSFER_ID
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
};

class KMSDeviceLaunchAppEvent : public KMSDataCommonNotificationMessage {
    VQ_KMS_NAMED(KMSDeviceLaunchAppEvent, KMSDataCommonNotificationMessage, "DEVICE_LAUNCH_APP_EVENT")
public:
    static DictionaryPrototypes parametersDictionaryPrototypes();
    qint64 notiType() const { return valueForKey(QStringLiteral("notiType")).toLongLong(); }
    VQ_MC_TEXT_PROPERTY(pkgName, setPkgName, "pkgName")
};
