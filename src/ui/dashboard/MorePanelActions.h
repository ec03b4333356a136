// The actions behind the more panels of the first-launch view and the
// dashboard that the main window controller carries: the mode-switch request,
// the instant-hotspot switch, the one settings window, the FAQ page, the
// received-files folder and the phone's music data.
#pragma once

#include "ui/dashboard/DashboardMenuRules.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/DashboardServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class DashBoardViewController;

class MorePanelActions : public QObject {
    Q_OBJECT
public:
    // The user default holding the FAQ server's https base address.
    static const QString kFAQBaseKey;

    struct Environment {
        // The connection controller; none while nothing is connected.
        std::function<DashboardControllerRelay*()> relay = {};
        // The dashboard of the connection, or none.
        std::function<DashBoardViewController*()> dashboard = {};
        // Hides the more panel (ShowMoreDrop NO).
        std::function<void()> hidePanel = {};
        // Makes a window a modal child of the main window and shows it.
        std::function<void(QWidget* window)> addModalChild = {};
        // Defaults: the desktop's browser and file manager, the user's Documents folder.
        std::function<bool(const QUrl& url)> openUrl = {};
        std::function<QString()> documentsFolder = {};
    };

    explicit MorePanelActions(Environment environment, QObject* parent = nullptr);
    ~MorePanelActions() override;

    // Registers the FAQ base's default; once per process before the first use.
    static void registerDefaults();

    void changeMode();
    // The main window's hotspot item (the status menu's): the dashboard's
    // routine, then the more panel hides.
    void enableHotspotClick();
    // That item as the dashboard menu would show it now: its title key and
    // whether it may be used; none while the phone reports no SIM.
    struct HotspotItem {
        QString titleKey;
        bool enabled = true;
    };
    std::optional<HotspotItem> hotspotItem() const;
    void showSettingWC();
    // A lost connection takes the settings window with it; its controller stays.
    void closeSettingsWindow();
    DashboardSettingsWindow* settingsWindow() const { return m_settings; }
    QWidget* changeModePopup() const { return m_changeModePopup; }

    // The FAQ page for the current locale; empty when the base is no https address.
    QUrl faqAddress() const;
    void faqsandtipsShow();
    // "<Documents>/Veloquin/Download".
    QString downloadFolder() const;
    // Creates the folder when missing and opens it; false when either fails.
    bool openIncomingFile();

    // The phone's music data of one kind for the dashboard's music strip.
    // srcWfdSupported NO takes the album picture's click away with a new session.
    void setPlayMusicView(const QVariant& data, const QString& kind, bool srcWfdSupported);

private:
    DashboardControllerRelay* relay() const { return m_env.relay ? m_env.relay() : nullptr; }

    Environment m_env;
    QPointer<QWidget> m_changeModePopup;
    // Lives for the rest of the process once made.
    DashboardSettingsWindow* m_settings = nullptr;
};

namespace dashboardmenu {
// What the menu depends on now: the connection's, the hotspot manager's and
// the call's state (the defaults without a connection controller).
ConnectionFacts connectionFacts(DashboardControllerRelay* relay);
// The hotspot item's routine: marks the switch as working over USB and acts
// by the manager's and the phone's state, or opens the hotspot popup over Wi-Fi.
void runHotspotRoutine(DashboardControllerRelay* relay);
}  // namespace dashboardmenu
