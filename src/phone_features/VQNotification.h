// One phone application's notification record: built from the first detail
// of a package, merging each later one, with the launch and reply texts that
// go back to the phone and the icon and thumbnail fetched from it.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "phone_features/VQImageView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// One notification inside a record; keys below.
using SubNotification = QVariantMap;

namespace SubNotificationKey {
inline const QString kTitle = QStringLiteral("TITLE");
inline const QString kDescription = QStringLiteral("DESCRIPTION");
inline const QString kTimer = QStringLiteral("TIMER");
inline const QString kIdentifier = QStringLiteral("IDENTIFIER");
inline const QString kMessageId = QStringLiteral("MESSAGE_ID");
inline const QString kSummaryType = QStringLiteral("SUMMARY_TYPE");
inline const QString kPossibleReply = QStringLiteral("POSSIBLE_REPLY");
} // namespace SubNotificationKey

class VQNotification : public VQNotificationRecord, public std::enable_shared_from_this<VQNotification> {
public:
    using Ptr = std::shared_ptr<VQNotification>;

    // A local record, filled through the setters; it never fetches.
    VQNotification() = default;
    // A record from a detail's fields; none (logged) when the detail lacks a
    // field its rule reads.
    static Ptr initWithArrayDetail(const QStringList& fields);

    // Merges one later detail of the package. Answers false, changing
    // nothing, when the detail lacks a field its rule reads.
    bool createSubNotification(const QStringList& fields);
    void removeSubNotifyByIdentifier(const QString& identifier);

    QString requestMessage() const override;
    // None for a missed call.
    std::optional<QString> requestMessageWithTextAndIdentifier(const QString& text,
                                                               const QString& identifier) const override;

    // "H:M" on a 24-hour clock as "hh:mm AM" or "hh:mm PM".
    static QString setTimerWithFormat(const QString& time);

    // The view shows the icon now and every icon fetched later.
    void setIconView(VQImageView* view);
    void setThumbNailView(VQImageView* view);

    // The phone's address in icon addresses ("ipaddr") and its HTTP port over USB.
    static void setConnectionType(const QString& host);
    static QString connectionHost();
    static void setPhoneHttpPort(quint16 port);
    static quint16 phoneHttpPort();

    int notiType() const override { return m_notiType; }
    void setNotiType(int type) { m_notiType = type; }
    QString packageName() const override { return m_packageName; }
    void setPackageName(const QString& name) { m_packageName = name; }
    int quantity() const { return m_quantity; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }
    QString timer() const { return m_timer; }
    void setTimer(const QString& timer) { m_timer = timer; }
    QString appName() const { return m_appName; }
    void setAppName(const QString& name) { m_appName = name; }
    bool summaryType() const { return m_summaryType; }
    bool isPossibleReply() const { return m_isPossibleReply; }
    QImage iconImage() const { return m_iconImage; }
    void setIconImage(const QImage& image);
    QImage thumbNail() const { return m_thumbNail; }
    QString iconPath() const { return m_iconPath; }
    const QList<SubNotification>& subNotifies() const override { return m_subNotifications; }
    QString idNotify() const { return m_idNotify; }
    QString replyText() const { return m_replyText; }
    void setReplyText(const QString& text) { m_replyText = text; }
    QString allowSnooze() const { return m_allowSnooze; }
    QString summaryText() const { return m_summaryText; }
    QString oneSelf() const { return m_oneSelf; }
    void setOneSelf(const QString& oneSelf) { m_oneSelf = oneSelf; }

private:
    void mergeMissedCall(const QStringList& fields);
    void mergeTextMessage(const QStringList& fields);
    void mergeAlarm(const QStringList& fields);
    void mergeGrouped(const QStringList& fields, int recordType);
    void mergeApplication(const QStringList& fields);
    void applyCountRule(const QStringList& fields);
    void insertSubNotification(const SubNotification& sub);
    void fetchIcon(const QString& url);
    void fetchThumbnail(const QString& url);
    void applyThumbnail(const QImage& image);

    int m_notiType = 0;
    QString m_packageName;
    int m_quantity = 0;
    QString m_title;
    QString m_description;
    QString m_timer;
    QString m_appName;
    bool m_summaryType = false;
    bool m_isPossibleReply = false;
    QImage m_iconImage;
    QImage m_thumbNail;
    QString m_iconPath;
    QList<QPointer<VQImageView>> m_iconViews;
    QPointer<VQImageView> m_thumbNailView;
    QList<SubNotification> m_subNotifications;
    QString m_idNotify;
    QString m_replyText;
    QString m_allowSnooze;
    QString m_summaryText;
    QString m_oneSelf;
    QSet<QString> m_bluetoothKeys;
};
