// The uninstaller's window: the question, Yes and No, the drivers check box
// (shown only when the other product needs the drivers), then the progress
// bar and status line of the run, and its completion alert.
#pragma once

#include "Uninstaller/UninstallController.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class UninstallerWindow : public QWidget {
    Q_OBJECT
public:
    explicit UninstallerWindow(UninstallController& controller, QWidget* parent = nullptr);

    void clickConfirmButton();
    void clickCancelButton();

    QCheckBox* driverCheck() const { return m_driverCheck; }
    QProgressBar* progressBar() const { return m_progressbar; }
    QLabel* statusText() const { return m_statusText; }
    QPushButton* okButton() const { return m_okButton; }
    QMessageBox* completeAlert() const { return m_complete; }

signals:
    // The program may end.
    void finished();

protected:
    // Before the run a close answers No; during it the window stays.
    void closeEvent(QCloseEvent* event) override;

private:
    void setUIReady();
    void setStatus(const QString& text);
    void showComplete(bool success, const QStringList& remaining);
    bool askToUnplug();

    UninstallController& m_controller;
    QLabel* m_text;
    QLabel* m_statusText;
    QProgressBar* m_progressbar;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QCheckBox* m_driverCheck;
    QPointer<QMessageBox> m_complete;
};
