// Merge rules of the notification record, by the detail's type.
#include "phone_features/VQNotification.h"

#include "Veloquin/MirroringPorts.h"
#include "common/LocalExtensions.h"
#include "phone_features/NotificationDetail.h"
#include "phone_features/NotificationImageFetch.h"
#include "platform/ImageStore.h"
#include "platform/QtLog.h"

using namespace NotificationDetail;
namespace Key = SubNotificationKey;

namespace {
constexpr const char* kTag = "VQNotification";

const QString kNone = QStringLiteral("none");
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

QString s_connectionHost = QStringLiteral("127.0.0.1");
quint16 s_phoneHttpPort = MirroringPorts{}.phoneHttp;

QString fieldOrNone(const QStringList& fields, qsizetype index)
{
    return index < fields.size() ? fields.at(index) : kNone;
}

// The second comma-separated part when there are two or more, else the whole text.
QString shownPart(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return parts.size() >= 2 ? parts.at(1) : text;
}
} // namespace

VQNotification::Ptr VQNotification::initWithArrayDetail(const QStringList& fields)
{
    auto record = std::make_shared<VQNotification>();
    record->m_notiType = fields.value(0).toInt();
    record->m_packageName = fields.value(1);
    record->m_quantity = count(fields);
    record->m_appName = field(fields, 7);
    if (!record->createSubNotification(fields))
        return nullptr;
    record->m_summaryText.clear();
    return record;
}

bool VQNotification::createSubNotification(const QStringList& fields)
{
    if (fields.size() < 2)
        return false;
    const int counted = count(fields);
    if (!hasFieldsForMerge(fields, counted >= 1 ? counted : m_quantity)) {
        VQ_LOG_WARN(kTag) << "Detail of type " << fields.at(0) << " with " << fields.size()
                          << " fields lacks a field; dropped";
        return false;
    }
    switch (fields.at(0).toInt()) {
    case MissedCall:
        mergeMissedCall(fields);
        break;
    case TextMessage:
        mergeTextMessage(fields);
        break;
    case Alarm:
    case AlarmWithoutSnooze:
        mergeAlarm(fields);
        break;
    case GroupedMessages:
        mergeGrouped(fields, TextMessage);
        break;
    case GroupedMissedCalls:
        mergeGrouped(fields, MissedCall);
        break;
    case Application:
        mergeApplication(fields);
        break;
    default:
        break;
    }
    return true;
}

void VQNotification::applyCountRule(const QStringList& fields)
{
    const int counted = count(fields);
    if (counted >= 1)
        m_quantity = counted;
}

void VQNotification::insertSubNotification(const SubNotification& sub)
{
    m_subNotifications.prepend(sub);
    while (m_subNotifications.size() > kMaxSubNotifications)
        m_subNotifications.removeLast();
}

void VQNotification::mergeMissedCall(const QStringList& f)
{
    applyCountRule(f);
    m_isPossibleReply = true;
    m_title = f.at(3);
    m_description = shownPart(f.at(4));
    m_timer = setTimerWithFormat(f.at(5));
    m_iconImage = platform::imageNamed(QStringLiteral("notification_icon_misscall"));
    m_idNotify = f.at(8);
    if (m_quantity == 1) {
        insertSubNotification({{Key::kTitle, f.at(3)},
                               {Key::kDescription, m_description},
                               {Key::kTimer, m_timer},
                               {Key::kIdentifier, f.at(4)}});
    } else {
        m_description = f.at(4);
        m_subNotifications.clear();
    }
}

void VQNotification::mergeTextMessage(const QStringList& f)
{
    applyCountRule(f);
    m_isPossibleReply = true;
    m_iconImage = platform::imageNamed(QStringLiteral("notification_icon_message"));
    m_title = shownPart(f.at(3));
    m_description = f.at(4);
    m_timer = setTimerWithFormat(f.at(5));
    if (f.size() >= 9)
        m_idNotify = f.at(8);
    if (m_quantity == 1) {
        insertSubNotification({{Key::kTitle, m_title},
                               {Key::kDescription, f.at(4)},
                               {Key::kMessageId, f.at(7)},
                               {Key::kTimer, m_timer},
                               {Key::kIdentifier, f.at(3)}});
    }
}

void VQNotification::mergeAlarm(const QStringList& f)
{
    m_iconImage = platform::imageNamed(QStringLiteral("noti_icon_alarm"));
    m_title = f.at(3);
    m_description = f.at(4);
    m_timer = setTimerWithFormat(f.at(5));
    m_allowSnooze = f.at(6);
    insertSubNotification({{Key::kTitle, f.at(3)}, {Key::kDescription, f.at(4)}, {Key::kTimer, m_timer}});
}

void VQNotification::mergeGrouped(const QStringList& f, int recordType)
{
    m_notiType = recordType;
    if (m_title.isNull()) {
        m_title = QStringLiteral("");
        m_description = QStringLiteral("");
        m_timer = QStringLiteral("");
    }
    if (m_subNotifications.size() >= m_quantity)
        return;
    // The entry ends at the first absent field, in this order.
    const QString description = recordType == MissedCall ? f.at(4).split(QLatin1Char(',')).at(0) : f.at(4);
    SubNotification sub{{Key::kTitle, f.at(3)}, {Key::kDescription, description}};
    if (f.size() > 7) {
        sub.insert(Key::kMessageId, f.at(7));
        if (f.size() > 8) {
            sub.insert(Key::kIdentifier, f.at(8));
            sub.insert(Key::kTimer, setTimerWithFormat(f.at(5)));
        }
    }
    insertSubNotification(sub);
}

void VQNotification::mergeApplication(const QStringList& f)
{
    if (m_packageName == kBluetoothPackage) {
        const QString key = f.at(3) + f.at(4);
        if (m_bluetoothKeys.contains(key))
            return;
        m_bluetoothKeys.insert(key);
    }
    applyCountRule(f);

    const bool video = m_packageName == kSharedVideoPackage;
    const SubNotification sub{
        {Key::kTitle, video ? localizedString(QStringLiteral("NAS_SHARE_MODE_VIDEO")) : f.at(3)},
        {Key::kDescription, f.at(4)},
        {Key::kTimer, video ? f.at(5) : setTimerWithFormat(f.at(5))},
        {Key::kIdentifier, fieldOrNone(f, 8)},
        {Key::kSummaryType, fieldOrNone(f, 9)},
        {Key::kPossibleReply, fieldOrNone(f, 11)},
    };
    const QString summary = sub.value(Key::kSummaryType).toString();
    m_idNotify = sub.value(Key::kIdentifier).toString();
    if (!m_isPossibleReply)
        m_isPossibleReply = sub.value(Key::kPossibleReply).toString() == kTrue;

    if (!m_summaryType || summary == kTrue) {
        m_summaryType = summary == kTrue;
        const QString package = f.at(1);
        m_title = (package == kSharedUrlPackage || package == kSharedChromeUrlPackage)
                      ? localizedString(QStringLiteral("NAS_SHARE_MODE_INTERNET_URL"))
                      : sub.value(Key::kTitle).toString();
        m_description = f.at(4);
        m_timer = sub.value(Key::kTimer).toString();
        if (summary == kTrue && m_quantity >= 2)
            m_summaryText = m_description;
    }
    if (summary == kFalse) {
        m_quantity = m_quantity > 0 ? m_quantity + 1 : 0;
        insertSubNotification(sub);
    }
    if (m_packageName == kPhoneAppPackage) {
        m_iconImage = platform::imageNamed(QStringLiteral("bubble_icon_received"));
        return;
    }

    QString url = f.at(6);
    url.replace(QLatin1String("ipaddr"), s_connectionHost);
    if (m_iconPath != url) {
        m_iconPath = url;
        fetchIcon(url);
    }
    if (f.size() >= 13 && f.at(12) != kNone) {
        QString thumbnailUrl = url;
        thumbnailUrl.replace(QLatin1String(".data"), QLatin1Char('_') + f.at(12) + QLatin1String(".data"));
        fetchThumbnail(thumbnailUrl);
    }
}

void VQNotification::removeSubNotifyByIdentifier(const QString& identifier)
{
    for (auto it = m_subNotifications.begin(); it != m_subNotifications.end();) {
        if (it->value(Key::kIdentifier).toString() == identifier) {
            m_bluetoothKeys.remove(it->value(Key::kTitle).toString() + it->value(Key::kDescription).toString());
            it = m_subNotifications.erase(it);
        } else {
            ++it;
        }
    }
    if (m_subNotifications.isEmpty())
        return;
    const SubNotification& newest = m_subNotifications.first();
    m_timer = newest.value(Key::kTimer).toString();
    m_title = newest.value(Key::kTitle).toString();
    m_description = newest.value(Key::kDescription).toString();
    m_idNotify = newest.value(Key::kIdentifier).toString();
}

QString VQNotification::requestMessage() const
{
    QStringList parts;
    if (m_notiType == Reply) {
        parts << QStringLiteral("19") << m_packageName << m_idNotify << m_replyText;
    } else if (m_notiType == LaunchThread) {
        parts << QStringLiteral("12") << m_packageName
              << (m_subNotifications.isEmpty() ? QString()
                                               : m_subNotifications.first().value(Key::kIdentifier).toString());
    } else {
        parts << QString::number(m_notiType) << m_packageName << QString::number(m_quantity);
    }
    return parts.join(kSeparator);
}

std::optional<QString> VQNotification::requestMessageWithTextAndIdentifier(const QString& text,
                                                                           const QString& identifier) const
{
    if (m_notiType == MissedCall)
        return std::nullopt;
    if (m_notiType == TextMessage)
        return QStringList{QString::number(ReplyToMessage), QStringLiteral("sms"), identifier}.join(kSeparator);
    return QStringList{QString::number(Reply), m_packageName, identifier, text}.join(kSeparator);
}

QString VQNotification::setTimerWithFormat(const QString& time)
{
    const QStringList parts = time.split(QLatin1Char(':'));
    const int h = parts.value(0).toInt();
    const int m = parts.value(1).toInt();
    const int shownHour = h <= 12 ? h : h % 12;
    const QString hourPad = (h % 12 > 9 || h == 12) ? QString() : QStringLiteral("0");
    const QString minutePad = m < 10 ? QStringLiteral("0") : QString();
    const QString suffix = h > 11 ? QStringLiteral("PM") : QStringLiteral("AM");
    return hourPad + QString::number(shownHour) + QLatin1Char(':') + minutePad + QString::number(m) +
           QLatin1Char(' ') + suffix;
}

void VQNotification::setIconImage(const QImage& image)
{
    m_iconImage = image;
}

void VQNotification::setIconView(VQImageView* view)
{
    if (!view)
        return;
    view->setImage(m_iconImage);
    m_iconViews.removeAll(nullptr);
    if (!m_iconViews.contains(view))
        m_iconViews.append(view);
}

void VQNotification::setThumbNailView(VQImageView* view)
{
    m_thumbNailView = view;
}

void VQNotification::setConnectionType(const QString& host)
{
    s_connectionHost = host;
}

QString VQNotification::connectionHost()
{
    return s_connectionHost;
}

void VQNotification::setPhoneHttpPort(quint16 port)
{
    s_phoneHttpPort = port;
}

quint16 VQNotification::phoneHttpPort()
{
    return s_phoneHttpPort;
}

void VQNotification::fetchIcon(const QString& url)
{
    // The fetch holds the record until it has run; a record not held by a
    // shared pointer (a local one) fetches nothing.
    const Ptr self = weak_from_this().lock();
    if (!self)
        return;
    NotificationImageFetch::queue(url, NotificationImageFetch::Kind::Icon, {s_connectionHost, s_phoneHttpPort},
                                  [self](const QImage& image) {
                                      if (image.isNull())
                                          return;
                                      self->m_iconImage = image;
                                      for (const QPointer<VQImageView>& view : std::as_const(self->m_iconViews))
                                          if (view)
                                              view->setImage(image);
                                  });
}

void VQNotification::fetchThumbnail(const QString& url)
{
    const Ptr self = weak_from_this().lock();
    if (!self)
        return;
    NotificationImageFetch::queue(url, NotificationImageFetch::Kind::Thumbnail,
                                  {s_connectionHost, s_phoneHttpPort},
                                  [self](const QImage& image) { self->applyThumbnail(image); });
}

void VQNotification::applyThumbnail(const QImage& image)
{
    if (image.isNull())
        return;
    m_thumbNail = image;
    if (m_thumbNailView)
        m_thumbNailView->setImage(image);
}
