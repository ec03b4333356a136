// Registration runs before the first reader of a registered key, so the
// folder default follows whoever runs the program.
#include "settings/Settings.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

namespace Settings {

// Registers on the shared standard defaults. The overload taking a store does the work, so other
// callers can pass their own.
void registerDefaults()
{
    registerDefaults(platform::UserDefaults::standardUserDefaults());
}

void registerDefaults(platform::UserDefaults& defaults)
{
    defaults.registerDefaults({{QString::fromLatin1(kCapturedImagePath), defaultSavedImagePath()},
                               {QString::fromLatin1(kDoNotShowQuitPopup), false}});
}

QString defaultSavedImagePath()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Only the leading tilde is replaced: with a home of /home/u, "~/Downloads" becomes
    // /home/u/Downloads. QDir does not expand a tilde itself and would treat it as a relative
    // folder name.
    if (path.startsWith(QLatin1Char('~')))
        path.replace(0, 1, QDir::homePath());
    return QDir(path).absolutePath();
}

QStringList seededKeys()
{
    return {QString::fromLatin1(kIsReceivedNotification), QString::fromLatin1(kIsShowPopupNoti),
            QString::fromLatin1(kIsReceiveInternetNoti),  QString::fromLatin1(kCallVolumeBooster),
            QString::fromLatin1(kContinuePlay),           QString::fromLatin1(kRegisterDisableScreenSaver),
            QString::fromLatin1(kShowFileSharingField)};
}

int positionSlider(const platform::UserDefaults& defaults)
{
    const QVariant stored = defaults.objectForKey(QString::fromLatin1(kPositionSlider));
    if (!stored.isValid())
        return 1;
    // Going through text lets the number 2 and the text " 2 " both read 2. Text that is not a
    // number gives 0, which stays distinct from the 1 for an absent value.
    return stored.toString().trimmed().toInt();
}

QString appleLocale()
{
    return QLocale::system().name();
}

} // namespace Settings
