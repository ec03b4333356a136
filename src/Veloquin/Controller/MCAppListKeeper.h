// The phone's app list of one connection: the app information file and the
// icon blob fetched from the phone's HTTP server, the app-added, app-removed
// and opening-app notices, and the videos the phone shares to the dashboard.
#pragma once

#include "MainChannel/MCCommunicatorDelegate.h"
#include "MainChannel/MCCommunicatorServices.h"
#include "Veloquin/Controller/MCAppListFormat.h"
#include "Veloquin/MirroringPorts.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class VQMainWindowServices;

// Posted when the icons are in place (no sender).
extern const QString DownloadedIconNotification; // "DOWNLOADED_ICON"

struct MCAppListSettings {
    // The phone's HTTP port; over USB (a loopback host) only this port is fetched.
    quint16 phoneHttpPort = MirroringPorts{}.phoneHttp;
    int requestTimeoutMs = 10'000;
    // Delay before a shared video opens, seconds.
    double videoShareDelay = 0.5;
};

class MCAppListKeeper : public QObject, public MCAppListServices {
    Q_OBJECT
public:
    using Settings = MCAppListSettings;

    // phoneHost replaces "ipaddr" in the phone's addresses. The delegate hears
    // that the icons are in place; the main window answers whether its icons
    // are loaded and keeps its lists. Both may be null and must outlive the keeper.
    MCAppListKeeper(QString phoneHost, MCCommunicatorDelegate* delegate, VQMainWindowServices* mainWindow,
                    Settings settings = {});
    ~MCAppListKeeper() override;

    // The main channel's notices, handled one after another in arrival order:
    // a notice waits while an earlier one still fetches.
    void handleListAppNotification(const std::shared_ptr<MCListAppNotificationMessage>& message) override;
    void playDashboardVideoShare(const std::shared_ptr<MCVideoDashboardShareMessage>& message) override;

    const QVariantList& listAppInfo() const { return m_listAppInfo; }
    // The list with entries changed in place (the dashboard's "ON" marks).
    void setListAppInfo(const QVariantList& list) { m_listAppInfo = list; }
    QString iconURL() const { return m_iconURL; }
    int downloadIconCount() const { return m_downloadIconCount; }
    std::uint64_t iconsSize() const { return m_iconsSize; }
    // Notices received and not yet fully handled.
    std::size_t pendingNotices() const { return m_notices.size(); }

    // Starts the icon blob download unless one has run (or runs) since the last failure.
    void downloadAppIcons();
    // Fetches the app information file and rebuilds the list from it, then runs done.
    void downloadInfoAppData(const QString& address, std::function<void()> done);
    // One attempt at the icon blob.
    void loadFileAtURL(const QString& address);
    void excuteDashboardVideoShare(const MCAppListFormat::VideoShare& share);

private:
    using Body = std::optional<QByteArray>;

    void handleNextNotice();
    void finishNotice();
    void handleListReady(const MCListAppNotificationMessage& message);
    void handleAppAdded(const MCListAppNotificationMessage& message);
    void handleAppRemoved(const MCListAppNotificationMessage& message);
    void handleOpeningApp(const MCListAppNotificationMessage& message);
    // The list rebuilt from the information file; an empty list when there is none.
    void processInfoData(const Body& body);
    void iconDownloadDidFinish(const Body& body);
    void splitIcons();
    bool isLoadedIcon() const;

    // GET of a phone address, bounded to maxBytes; done gets the body, or none
    // on a refused address, a failure, a status other than 200 or a body too long.
    QNetworkReply* fetch(const QString& address, qint64 maxBytes, std::function<void(const Body&)> done);

    QString m_phoneHost;
    MCCommunicatorDelegate* m_delegate;
    VQMainWindowServices* m_mainWindow;
    Settings m_settings;
    QNetworkAccessManager m_network;

    QVariantList m_listAppInfo;
    QString m_iconURL;
    QByteArray m_responseData;
    int m_downloadIconCount = 0;
    std::uint64_t m_iconsSize = 0;

    std::deque<std::shared_ptr<MCListAppNotificationMessage>> m_notices;
    bool m_handlingNotice = false;
};
