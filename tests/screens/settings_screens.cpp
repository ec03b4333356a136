// Screens of the settings windows: each tab with and without a phone, the
// audio list, the resolution chooser and its notice, the hot-key dialog.
#include "ScreenRegistry.h"
#include "SettingsServicesStub.h"

#include "settings/AddShortcutWindowController.h"
#include "settings/ResolutionWindowController.h"
#include "settings/STGeneralView.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsWindowController.h"
#include "settings/ZRStopWhenChangeResolutionWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// The connection each screen shows; the windows read it while they paint.
struct ScreenServices : SettingsServicesStub {
    std::optional<SettingsConnectionInfo> connection;
    int state = 0;
    bool crypto = false;
    QVariantList apps;
    std::optional<SettingsConnectionInfo> connectionInfo() const override { return connection; }
    int mainState() const override { return state; }
    bool isCryptoPPShouldGenerated() const override { return crypto; }
    QVariantList listBlockNotificationApps() const override { return apps; }
    QString generatePassKey() const override { return QStringLiteral("482913"); }
    QString deviceName() const override { return QStringLiteral("Ana's phone"); }
    bool isSupportAudioPathChange() const override { return connection.has_value(); }
    bool isSupportContinuePlayVideo() const override { return connection.has_value(); }
};

ScreenServices& phone(bool connected, bool wifi)
{
    static ScreenServices services;
    settings::setServices(&services);
    services = ScreenServices();
    if (connected) {
        services.connection = SettingsConnectionInfo{wifi, 1, wifi ? 1 : 2, 1, QStringLiteral("aa:bb:cc:dd:ee:ff")};
        services.state = 3;
        services.crypto = true;
    }
    auto& d = platform::UserDefaults::standardUserDefaults();
    for (const char* key : {"PositionSlider", "VELOQUIN_MODE", "StartAtLogIn", "RegisterAutoConnectDevice"})
        d.removeObject(QString::fromLatin1(key));
    d.setObject(QStringLiteral("PreferenceSettingsCapturedImagePath"), QStringLiteral("/home/user/Downloads"));
    return services;
}

std::unique_ptr<QWidget> settingsWindow(int tab)
{
    auto* controller = screens::keep(new SettingsWindowController);
    controller->showSettingWC();
    if (tab == 1)
        controller->notificationTabClick();
    else if (tab == 2)
        controller->genaralTabClick();
    SettingsWindow* window = controller->window();
    window->setWindowOpacity(1.0);
    return std::unique_ptr<QWidget>(window);
}

std::unique_ptr<QWidget> picture(const QImage& image)
{
    auto label = std::make_unique<QLabel>();
    label->setPixmap(QPixmap::fromImage(image));
    label->resize(image.size());
    return label;
}

std::unique_ptr<QWidget> notice(const QString& message)
{
    auto* controller = new ZRStopWhenChangeResolutionWindowController;
    QWidget* window = controller->window();
    controller->txtReasonText()->setText(message);
    controller->updateFrame();
    return std::unique_ptr<QWidget>(window);
}

std::unique_ptr<QWidget> hotKeyDialog(bool edit, const QStringList& functions, bool openList)
{
    auto dialog = std::make_unique<AddShortcutWindowController>();
    QStringList hotKeys{localizedString("NAS_SETTING_RIGHT_MOUSE"), localizedString("NAS_SETTING_MOUSE_WHEEL")};
    for (int i = 1; i <= 12; ++i)
        hotKeys << QStringLiteral("F%1").arg(i);
    dialog->setIsEdit(edit);
    dialog->setItemsTemp(functions);
    dialog->setShortcutsTemp(hotKeys);
    dialog->showWindow();
    dialog->setWindowOpacity(1.0);
    if (openList)
        dialog->dropDownListeItemClick();
    return dialog;
}

QStringList functions(int count)
{
    QStringList names{localizedString("NAS_NONE")};
    for (const char* key : {"NAS_SETTING_HOME", "NAS_SETTING_BACK", "NAS_SETTING_MENU", "NAS_SETTING_SEARCH",
                            "NAS_SETTING_CALL", "NAS_SETTING_INTERNET", "NAS_SETTING_VOLUME_UP"})
        names << localizedString(QString::fromLatin1(key));
    return names.mid(0, count);
}
} // namespace

VQ_SCREEN(settingsConnectionsWifi, "settings_connections_wifi", "settings window, Connections tab with a Wi-Fi phone and its pass key")
{
    phone(true, true);
    return settingsWindow(0);
}

VQ_SCREEN(settingsConnectionsNoPhone, "settings_connections_no_phone", "settings window, Connections tab without a phone")
{
    phone(false, false);
    return settingsWindow(0);
}

VQ_SCREEN(settingsNotifications, "settings_notifications", "settings window, Notifications tab with two blocked apps")
{
    ScreenServices& services = phone(true, true);
    services.apps = {QVariantMap{{"APP_NAME", "Messages"}}, QVariantMap{{"APP_NAME", "Calendar"}}};
    return settingsWindow(1);
}

VQ_SCREEN(settingsGeneralWifi, "settings_general_wifi", "settings window, General tab with a Wi-Fi phone")
{
    phone(true, true);
    return settingsWindow(2);
}

VQ_SCREEN(settingsGeneralUsb, "settings_general_usb", "settings window, General tab with a USB phone")
{
    phone(true, false);
    return settingsWindow(2);
}

VQ_SCREEN(settingsGeneralNoPhone, "settings_general_no_phone", "settings window, General tab without a phone")
{
    phone(false, false);
    return settingsWindow(2);
}

VQ_SCREEN(settingsAudioList, "settings_general_audio_list", "settings window, General tab with the audio list open")
{
    phone(true, true);
    std::unique_ptr<QWidget> window = settingsWindow(2);
    window->show();
    auto* general = window->findChild<STGeneralView*>();
    general->layoutViews();
    QScrollBar* scroll = window->findChild<QScrollArea*>()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QCoreApplication::processEvents();
    general->selectPathClick();
    QImage image = window->grab().toImage();
    if (QWidget* list = general->dropPathListWindow()) {
        list->show();
        QPainter painter(&image);
        painter.drawPixmap(list->geometry().topLeft() - window->geometry().topLeft(), list->grab());
    }
    general->closeDropListWindow();
    window->close();
    return picture(image);
}

VQ_SCREEN(settingsGeneralEnd, "settings_general_end", "settings window, General tab scrolled to its end: the audio path and the call-volume booster")
{
    phone(true, true);
    std::unique_ptr<QWidget> window = settingsWindow(2);
    window->show();
    window->findChild<STGeneralView*>()->layoutViews();
    QScrollBar* scroll = window->findChild<QScrollArea*>()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QCoreApplication::processEvents();
    QImage image = window->grab().toImage();
    window->close();
    return picture(image);
}

VQ_SCREEN(settingsResolution, "settings_resolution_chooser", "resolution chooser, the stored recommended step")
{
    phone(true, true);
    auto chooser = std::make_unique<ResolutionWindowController>();
    chooser->showWindow();
    chooser->setWindowOpacity(1.0);
    return chooser;
}

VQ_SCREEN(settingsResolutionMoved, "settings_resolution_chooser_moved", "resolution chooser, moved to 1920x1080 with Apply on")
{
    phone(true, true);
    auto chooser = std::make_unique<ResolutionWindowController>();
    chooser->showWindow();
    chooser->setWindowOpacity(1.0);
    chooser->sliderResolution()->setValue(3);
    return chooser;
}

VQ_SCREEN(settingsNoticeOneLine, "settings_resolution_notice_1_line", "resolution change notice, one line")
{
    return notice(QStringLiteral("Screen mirroring stopped."));
}

VQ_SCREEN(settingsNoticeTwoLines, "settings_resolution_notice_2_lines", "resolution change notice, two lines")
{
    return notice(localizedString("NAS_PSS_RESOLUTION_CHANGE_TEXT"));
}

VQ_SCREEN(settingsHotKeyAdd, "settings_hotkey_dialog_add", "hot-key dialog, adding")
{
    return hotKeyDialog(false, functions(8), false);
}

VQ_SCREEN(settingsHotKeyEdit, "settings_hotkey_dialog_edit", "hot-key dialog, editing Home")
{
    QStringList names = functions(8);
    names.prepend(names.takeAt(1));
    return hotKeyDialog(true, names, false);
}

VQ_SCREEN(settingsHotKeyList6, "settings_hotkey_dialog_list_6", "hot-key dialog, a list of six functions")
{
    return hotKeyDialog(false, functions(6), true);
}

VQ_SCREEN(settingsHotKeyList7, "settings_hotkey_dialog_list_7", "hot-key dialog, a list of seven functions")
{
    return hotKeyDialog(false, functions(7), true);
}
