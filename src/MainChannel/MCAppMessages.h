// Main-channel messages of the phone's apps, notifications, quick input,
// clipboard, shared addresses and videos.
#pragma once

#include "MainChannel/MCMessage.h"

// Separator of the fields inside the phone's notification texts.
extern const QString MCNotiInfoSeparator; // "/&%"

// Opens an app on the phone, or (sent as "NOTI") removes a notification.
class MCLauchAppRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCLauchAppRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("DEVICE_LAUNCH_APP_EVENT"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // "NotiInfo" = type, package and notification id joined by "/&%".
    static std::shared_ptr<MCLauchAppRequestMessage> initWithNotifyAndType(const QString& packageName,
                                                                          const QString& idNotify, int type);
    VQ_MC_TEXT_PROPERTY(notiInfo, setNotiInfo, "NotiInfo")
};

// The same event sent as a notice; never looked up.
class MCMidLaunchAppRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCMidLaunchAppRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("DEVICE_LAUNCH_APP_EVENT"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(notiInfo, setNotiInfo, "notiInfo")
};

// Asks for the app list; "PARAM" is the text "true".
class MCListAppRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCListAppRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("DEVICE_NOTIFICATION_REQUEST_EVENT"); }
    QVariantMap dictionary() const override;
};

// The app list's addresses, an added or removed app, or the app open on the
// phone; "NotiInfo" is split into fields by its type number.
class MCListAppNotificationMessage : public MCMessage {
    VQ_MC_MESSAGE(MCListAppNotificationMessage, MCMessage)
public:
    static constexpr int TypeList = 12;
    static constexpr int TypeRemoved = 13;
    static constexpr int TypeAdded = 14;
    static constexpr int TypeOpeningApp = 21;

    static QString classMessageName() { return QStringLiteral("DEVICE_NOTIFICATION_LAUNCHAPP_LIST"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // Reads "PARAM" only; the top-level keys served the lookup.
    void setPropertiesWithDictionary(const QVariant& dictionary) override;

    VQ_MC_TEXT_PROPERTY(notiInfo, setNotiInfo, "notiInfo")
    int typeMsg() const { return m_typeMsg; }
    QString appName() const { return m_appName; }
    QString packageName() const { return m_packageName; }
    QString activityName() const { return m_activityName; }
    QString iconApp() const { return m_iconApp; }
    QString infoApp() const { return m_infoApp; }

private:
    int m_typeMsg = 0;
    QString m_appName;
    QString m_packageName;
    QString m_activityName;
    QString m_iconApp;
    QString m_infoApp;
};

// One phone notification.
class MCListNotificationMessage : public MCMessage {
    VQ_MC_MESSAGE(MCListNotificationMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("DEVICE_NOTIFICATION_EVENT"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(notiInfo, setNotiInfo, "notiInfo")
    VQ_MC_NUMBER_PROPERTY(notiInitial, setNotiInitial, "notiInitial")
    VQ_MC_TEXT_PROPERTY(oneSelf, setOneSelf, "oneSelf")
};

class MCNotificationChangedMessage : public MCMessage {
    VQ_MC_MESSAGE(MCNotificationChangedMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("DEVICE_NOTIFICATION_CHANGED_EVENT"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(notiInfo, setNotiInfo, "notiInfo")
};

// Text typed on this computer for the phone's focused field.
class MCQuickInputMessage : public MCMessage {
    VQ_MC_MESSAGE(MCQuickInputMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("QuickInput"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(inputType, setInputType, "inputType")
    VQ_MC_TEXT_PROPERTY(contents, setContents, "contents")
};

// Clipboard content or the phone's clipboard capability. Which keys are read
// and written follows a mode shared by every instance: 0 capability, 1 text,
// 2 image, 3 HTML; a received notice sets it before it is read.
class MCMessageClipboardData : public MCMessage {
    VQ_MC_MESSAGE(MCMessageClipboardData, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("Clipboard"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    static int getNotiTypeValue();
    static void setNotiTypeValue(int mode);
    void setPropertiesWithDictionary(const QVariant& dictionary) override;

    VQ_MC_NUMBER_PROPERTY(isSupportedClipboard, setIsSupportedClipboard, "isSupportedClipboard")
    VQ_MC_TEXT_PROPERTY(clipBoardType, setClipBoardType, "clipBoardType")
    VQ_MC_TEXT_PROPERTY(clipBoardData, setClipBoardData, "clipBoardData")
    VQ_MC_TEXT_PROPERTY(sURL, setSURL, "sURL")
};

// An address: to the phone the one to open, from the phone a notification text.
class MCUrlInfoMessage : public MCMessage {
    VQ_MC_MESSAGE(MCUrlInfoMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("UrlInfo"); }
    static QString classType() { return MCMessageTypeNoti; }
    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& url) { m_urlString = url; }
    // The received "PARAM" text; null when it is none.
    QString notificationText() const;
    QVariantMap dictionary() const override;

private:
    QString m_urlString;
};

class MCVideoInfoMessage : public MCMessage {
    VQ_MC_MESSAGE(MCVideoInfoMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("VideoInfo"); }
    static QString classType() { return MCMessageTypeNoti; }
    QString notificationText() const;
};

class MCRemoveVideoNotiMessage : public MCMessage {
    VQ_MC_MESSAGE(MCRemoveVideoNotiMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("VideoNotiRemove"); }
    static QString classType() { return MCMessageTypeNoti; }
};

class MCVideoDashboardRequest : public MCMessage {
    VQ_MC_MESSAGE(MCVideoDashboardRequest, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("VideoDashboardRequest"); }
    static QString classType() { return MCMessageTypeNoti; }
};

// A media address and its query shared to the dashboard.
class MCVideoDashboardShareMessage : public MCMessage {
    VQ_MC_MESSAGE(MCVideoDashboardShareMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("VideoDashboardShare"); }
    static QString classType() { return MCMessageTypeNoti; }
    QString notificationText() const;
};

// "PARAM" is the text "true" or "false".
class VideoStreamingEnable : public MCMessage {
    VQ_MC_MESSAGE(VideoStreamingEnable, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("VideoStreamingEnable"); }
    static QString classType() { return MCMessageTypeNoti; }
    bool isEnablePlayVideo() const { return m_isEnablePlayVideo; }
    void setIsEnablePlayVideo(bool v) { m_isEnablePlayVideo = v; }
    QVariantMap dictionary() const override;

private:
    bool m_isEnablePlayVideo = false;
};
