// The support tool's window: start and stop a collection, rotate the journal,
// save a picture of the screen; the save panels open as window-modal sheets.
// A status line under the buttons tells what a start or a rotation came to.
#pragma once

#include "SupportTool/SupportToolController.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

class SupportToolWindow : public QWidget {
    Q_OBJECT
public:
    // Asks for a save path proposing name with suffix; done gets the chosen
    // path, empty when cancelled. A window-modal file dialog when empty.
    using SaveChooser = std::function<void(QWidget* parent, const QString& name, const QString& suffix,
                                           std::function<void(const QString&)> done)>;

    explicit SupportToolWindow(SupportToolController& controller, SaveChooser chooser = {}, QWidget* parent = nullptr);

    void onButtonStart();
    void onButtonStop();
    void onButtonClearLogs();
    void onScreenShot();

    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QCheckBox* removeDriverFiles() const { return m_removeDriverFiles; }
    QLabel* statusText() const { return m_statusText; }
    bool willClose() const { return m_willClose; }

    static QString text(const char* key);
    // "VeloquinLog_yyyyMMdd_HHmmss" and "Veloquin_Screen_yyyyMMdd_HHmmss" at time.
    static QString proposedName(const char* prefix, const QDateTime& time);

signals:
    // The user closed the window; the program may end now.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void saveStep();
    void updateState();
    void updateStatus();

    SupportToolController& m_controller;
    SaveChooser m_chooser;
    QLabel* m_versionText;
    QLabel* m_statusText;
    QPushButton* m_start;
    QPushButton* m_stop;
    QPushButton* m_clearLogs;
    QPushButton* m_screenShot;
    QCheckBox* m_removeDriverFiles;
    bool m_saving = false;
    bool m_willClose = false;
};
