// The desktop defaults: the platform's folder dialog, file manager and alert.
#include "settings/SettingsServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

QString SettingsServices::chooseFolder(QWidget* parent, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, QString(), startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void SettingsServices::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SettingsServices::showAlert(QWidget* parent, const QString& message, const QString& informativeText)
{
    QPointer<QWidget> owner(parent);
    QTimer::singleShot(100, [owner, message, informativeText] {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, owner);
        box.setInformativeText(informativeText);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    });
}

namespace settings {

namespace {
SettingsServices* g_installed = nullptr;
}

SettingsServices& services()
{
    static SettingsServices defaults;
    return g_installed ? *g_installed : defaults;
}

void setServices(SettingsServices* installed)
{
    g_installed = installed;
}

} // namespace settings
