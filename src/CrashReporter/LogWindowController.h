// The crash alert and the report window: asks whether to send the reports the
// monitor found, pages through them and starts their upload.
#pragma once

#include "CrashReporter/CrashLogMonitor.h"

#include <QDateTime>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

struct LogInfo {
    QString name;
    QString crashLogPath;
    QString crashLogText;
    QDateTime crashTime;
};

class LogWindowController : public QWidget, public CrashLogSink {
    Q_OBJECT
public:
    enum State { Idle = 0, AlertShown = 1, WindowShown = 2 };

    // submitter runs the upload of the texts on a thread of its own and calls
    // done there when it has ended; the crash-log upload when empty.
    using Submitter = std::function<void(const QStringList& texts, std::function<void()> done)>;
    explicit LogWindowController(platform::UserDefaults* defaults = nullptr, Submitter submitter = {},
                                 QWidget* parent = nullptr);
    ~LogWindowController() override;

    void addCrashLog(const QString& name, const QString& path, const QDateTime& time) override;
    void updateContents() override;
    bool isIdle() const override;

    void actionSubmit();
    void actionCancel();
    void actionPrev();
    void actionNext();

    State state() const { return m_state; }
    qsizetype logIndex() const { return m_logIndex; }
    const QList<LogInfo>& logData() const { return m_logData; }
    QMessageBox* alert() const { return m_alert; }
    QPushButton* prevButton() const { return m_btnPrev; }
    QPushButton* nextButton() const { return m_btnNext; }
    // The alert's answer as the user would give it (tests and screens).
    void answerAlert(bool submitReports);

    static QString text(const char* key);
    // The alert naming the crashed program: Cancel (default) and Submit Reports.
    static QMessageBox* createCrashAlert(const QString& name, QPushButton** submit = nullptr,
                                         QPushButton** cancel = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void displayCrashAlert(const QString& name);
    void onAlertFinished(bool submitReports);
    void updateUI();
    void resetContents();
    void storeOwnReportTimes();

    platform::UserDefaults* m_defaults;
    Submitter m_submitter;
    QLineEdit* m_logTitle;
    QPlainTextEdit* m_logText;
    QPushButton* m_btnSubmit;
    QPushButton* m_btnCancel;
    QPushButton* m_btnPrev;
    QPushButton* m_btnNext;
    QPointer<QMessageBox> m_alert;
    QPushButton* m_alertSubmit = nullptr;
    QPushButton* m_alertCancel = nullptr;
    QList<LogInfo> m_logData;
    qsizetype m_logIndex = 0;
    State m_state = Idle;
    std::shared_ptr<std::atomic<int>> m_submitInprg = std::make_shared<std::atomic<int>>(0);
};
