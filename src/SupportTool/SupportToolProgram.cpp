// Launch of the support tool and its accessibility check.
#include "SupportTool/SupportToolProgram.h"

#include "platform/InputTrust.h"
#include "platform/Log.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Shows the support tool's window and decides whether the tool may stay open. launch() queues
// checkAccessibility(), which asks the trust hook and, when trust is lacking, the alert hook; the
// constructor fills hooks left empty with the desktop versions defined here. Closing by the window
// and a failed check both reach the owner as the finished signal.
SupportToolProgram::Trust desktopTrust()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return SupportToolProgram::Trust::Unknown;
    return platform::InputTrust::isTrusted() ? SupportToolProgram::Trust::Trusted
                                             : SupportToolProgram::Trust::NotTrusted;
}

// Answers the index of the clicked button in the given list, so "Enable" is 0 and "Cancel" 1, or
// -1 when the box reports none of them. The first button is also the default.
int criticalAlert(const QString& text, const QString& informativeText, const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Critical, QString(), text);
    box.setInformativeText(informativeText);
    QList<QAbstractButton*> added;
    for (const QString& title : buttons)
        added << box.addButton(title, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!added.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(added.first()));
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

} // namespace

SupportToolProgram::SupportToolProgram(SupportToolController::Settings settings, Launch launch,
                                       SupportToolWindow::SaveChooser chooser, QObject* parent)
    : QObject(parent)
    , m_launch(std::move(launch))
    , m_controller(std::move(settings))
    , m_window(m_controller, std::move(chooser))
{
    if (!m_launch.accessibilityTrust)
        m_launch.accessibilityTrust = desktopTrust;
    if (!m_launch.alert)
        m_launch.alert = criticalAlert;
    connect(&m_window, &SupportToolWindow::finished, this, &SupportToolProgram::finished);
}

void SupportToolProgram::launch()
{
    m_window.show();
    // The zero timer runs the check from the event loop, after launch() has returned, so the modal
    // alert does not hold up the caller. With this as context, the call is dropped if the object
    // is destroyed first.
    QTimer::singleShot(0, this, [this] { checkAccessibility(); });
}

bool SupportToolProgram::checkAccessibility()
{
    switch (m_launch.accessibilityTrust()) {
    case Trust::Trusted:
        return true;
    case Trust::Unknown:
        // Nothing to ask on a desktop without an X display: the tool stays.
        VQ_LOG_WARN("SupportTool") << "checkAccessibility>[DISPLAY] Unable to open the X display";
        return true;
    case Trust::NotTrusted:
        break;
    }
    // The answer decides only whether the warning is logged.
    const int picked = m_launch.alert(QStringLiteral("VeloquinSupportTool Warning : Accessibility enable"),
                                      QStringLiteral("VeloquinSupportTool registe to Accessibility list"),
                                      {QStringLiteral("Enable"), QStringLiteral("Cancel")});
    // No program of this desktop grants the trust: Enable ends the tool like Cancel.
    if (picked == 0)
        VQ_LOG_WARN("SupportTool") << "input trust cannot be granted here: the X display offers no XTest";
    emit finished();
    return false;
}
