// Dispatch of the phone's notification details to records, removals and the
// block list.
#include "phone_features/VQNotificationManager.h"

#include "phone_features/NotificationDetail.h"
#include "phone_features/NotificationImageFetch.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

using namespace NotificationDetail;

namespace {
constexpr const char* kTag = "VQNotificationManager";
const QString kTrayIconNormal = QStringLiteral("TRAYICON_NORMAL_CHANGE");
} // namespace

VQNotificationManager::VQNotificationManager(Environment environment) : m_environment(std::move(environment)) {}

VQNotificationManager::~VQNotificationManager()
{
    m_notifies->clear();
    NotificationImageFetch::cancelWaiting();
}

void VQNotificationManager::handleReceivedMessage(const QVariantMap& notificationDetail)
{
    const auto fields = split(notificationDetail.value(kDetailMessageKey).toString());
    if (!fields)
        return;
    const int type = fields->at(0).toInt();
    if (fields->at(1) == kPhoneAppPackage && field(*fields, 2) == kContentSharedViaInternet)
        return;
    if (type == MissedCall || type == TextMessage) {
        if (count(*fields) == 0)
            return;
        createOrMerge(notificationDetail, *fields);
    } else if (type == Removal) {
        removeByDetail(*fields);
    } else {
        createOrMerge(notificationDetail, *fields);
    }
}

void VQNotificationManager::createOrMerge(const QVariantMap& detail, const QStringList& fields)
{
    const QString package = fields.at(1);
    const VQNotification::Ptr existing = notify(package);
    const int counted = count(fields);
    if (!hasFieldsForMerge(fields, counted >= 1 ? counted : (existing ? existing->quantity() : counted))) {
        VQ_LOG_WARN(kTag) << "Detail of type " << fields.at(0) << " with " << fields.size()
                          << " fields lacks a field; dropped";
        return;
    }
    const bool blocked = isBlockNotificationApp(package);
    if (!blocked && m_environment.changeTrayIconMessage)
        m_environment.changeTrayIconMessage();
    const bool initial = detail.value(kNotiInitialKey).toBool();
    if (field(fields, 3) == kContentSharedViaInternet)
        return;

    if (!initial && package == kPhoneAppPackage) {
        if (blocked)
            return;
        if (auto record = VQNotification::initWithArrayDetail(fields))
            m_latestNotify = record;
        return;
    }
    if (existing) {
        if (blocked) {
            m_notifies->removeAll(existing);
            return;
        }
        if (!existing->createSubNotification(fields))
            return;
        m_notifies->removeAll(existing);
        insertNewest(existing);
    } else {
        const bool hasOneSelf = detail.contains(kOneSelfKey);
        if (isBlockNotificationApp(hasOneSelf ? package + BlockedApps::kOneSelfSuffix : package))
            return;
        const auto record = VQNotification::initWithArrayDetail(fields);
        if (!record)
            return;
        if (hasOneSelf)
            record->setOneSelf(detail.value(kOneSelfKey).toString());
        insertNewest(record);
    }
    m_latestNotify = m_notifies->first();
}

void VQNotificationManager::insertNewest(const VQNotification::Ptr& record)
{
    m_notifies->prepend(record);
    while (m_notifies->size() > kMaxRecords)
        m_notifies->removeLast();
}

void VQNotificationManager::removeByDetail(const QStringList& fields)
{
    if (fields.at(1) == kSharedVideoPackage) {
        if (const auto record = notify(kSharedVideoPackage))
            m_notifies->removeAll(record);
        return;
    }
    const QString identifier = field(fields, 8);
    if (const auto record = notify(fields.at(1))) {
        switch (record->notiType()) {
        case MissedCall:
        case TextMessage:
        case Alarm:
        case AlarmWithoutSnooze:
            m_notifies->removeAll(record);
            break;
        case Application:
            record->removeSubNotifyByIdentifier(identifier);
            if (record->subNotifies().isEmpty())
                m_notifies->removeAll(record);
            break;
        default:
            break;
        }
    }
    m_latestNotify.reset();
    platform::NotificationCenter::defaultCenter().post(kTrayIconNormal);
}

void VQNotificationManager::removeNotification(const VQNotification::Ptr& record)
{
    m_notifies->removeAll(record);
}

void VQNotificationManager::loadListBlockNotificationApps(const QString& serialNumber)
{
    if (m_environment.defaults)
        m_blockedApps = BlockedApps::load(*m_environment.defaults, serialNumber);
}

QList<std::shared_ptr<VQNotificationRecord>> VQNotificationManager::notifyRecords() const
{
    QList<std::shared_ptr<VQNotificationRecord>> records;
    records.reserve(m_notifies->size());
    for (const auto& record : std::as_const(*m_notifies))
        records.append(record);
    return records;
}

void VQNotificationManager::removeNotificationRecord(const std::shared_ptr<VQNotificationRecord>& record)
{
    m_notifies->removeIf([&](const VQNotification::Ptr& kept) { return kept.get() == record.get(); });
}

VQNotification::Ptr VQNotificationManager::notify(const QString& packageName) const
{
    for (const auto& record : std::as_const(*m_notifies))
        if (record->packageName() == packageName)
            return record;
    return nullptr;
}

void VQNotificationManager::addBlockNotifyApp(const BlockedAppEntry& entry)
{
    const QString key = entry.value(BlockedApps::kPackageKey).toString();
    for (const auto& record : std::as_const(*m_notifies)) {
        QString recordKey = record->packageName();
        if (recordKey == kPhoneAppPackage && !record->oneSelf().isNull())
            recordKey += BlockedApps::kOneSelfSuffix;
        if (recordKey == key) {
            const VQNotification::Ptr found = record;
            m_notifies->removeAll(found);
            break;
        }
    }
    m_blockedApps.append(entry);
    saveBlockedAppsList();
}

void VQNotificationManager::removeBlockNotifyApp(const BlockedAppEntry& entry)
{
    m_blockedApps.removeAll(QVariant(entry));
    saveBlockedAppsList();
}

void VQNotificationManager::saveBlockedAppsList()
{
    if (!m_environment.defaults || !m_environment.serialNumber) {
        VQ_LOG_WARN(kTag) << "Block list not saved: no settings store";
        return;
    }
    BlockedApps::save(*m_environment.defaults, m_environment.serialNumber(), m_blockedApps);
}

bool VQNotificationManager::isBlockNotificationApp(const QString& key) const
{
    for (const QVariant& item : m_blockedApps)
        if (item.toMap().value(BlockedApps::kPackageKey).toString() == key)
            return true;
    return false;
}
