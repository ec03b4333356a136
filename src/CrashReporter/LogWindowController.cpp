// Crash alert (a non-blocking message box) and the report window.
#include "CrashReporter/LogWindowController.h"

#include "CrashReporter/CrashLogUploader.h"
#include "common/LocalExtensions.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Collects crash reports, asks the user about them and hands the agreed texts to an upload thread.
// addCrashLog only gathers; updateContents then raises the alert, or refreshes the window if it is
// already open. The state runs from Idle to AlertShown, then to WindowShown if the alert is
// accepted, and back to Idle on submit or cancel, both of which empty the list. Widgets and the
// list belong to the GUI thread; the count of running uploads is the one thing shared with the
// upload threads.
void uploadOnThread(const QStringList& texts, std::function<void()> done)
{
    QThread* thread = QThread::create([texts, done] {
        CrashLogUploader uploader;
        uploader.threadSubmitLogs(texts);
        done();
    });
    // The thread object has no parent, so its own finished signal is what frees it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace

QString LogWindowController::text(const char* key)
{
    const QString k = QLatin1String(key);
    return LocalExtensions::safeLocalizedStringForKey(k, k, QStringLiteral("CrashReporter"));
}

// A null defaults pointer selects the standard user defaults, and an empty submitter selects
// uploadOnThread.
LogWindowController::LogWindowController(platform::UserDefaults* defaults, Submitter submitter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      m_defaults(defaults ? defaults : &platform::UserDefaults::standardUserDefaults()),
      m_submitter(submitter ? std::move(submitter) : Submitter(uploadOnThread))
{
    const QFont fixed = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(12);
        return f;
    }();
    m_logTitle = new QLineEdit(this);
    m_logTitle->setReadOnly(true);
    m_logTitle->setFont(fixed);
    m_logText = new QPlainTextEdit(this);
    m_logText->setReadOnly(true);
    m_logText->setFont(fixed);
    m_logText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_btnPrev = new QPushButton(QStringLiteral("<"), this);
    m_btnNext = new QPushButton(QStringLiteral(">"), this);
    m_btnCancel = new QPushButton(text("msg_btn_cancel"), this);
    m_btnSubmit = new QPushButton(text("msg_btn_submit"), this);
    m_btnSubmit->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnPrev);
    buttons->addWidget(m_btnNext);
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnSubmit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_logTitle);
    layout->addWidget(m_logText, 1);
    layout->addLayout(buttons);

    connect(m_btnSubmit, &QPushButton::clicked, this, &LogWindowController::actionSubmit);
    connect(m_btnCancel, &QPushButton::clicked, this, &LogWindowController::actionCancel);
    connect(m_btnPrev, &QPushButton::clicked, this, &LogWindowController::actionPrev);
    connect(m_btnNext, &QPushButton::clicked, this, &LogWindowController::actionNext);
    setWindowTitle(text("msg_window_title"));
    resize(640, 480);
}

LogWindowController::~LogWindowController()
{
    // The alert is created without a parent, so Qt would not delete it along with this window. The
    // QPointer is null if the box has already gone.
    if (m_alert)
        delete m_alert.data();
}

void LogWindowController::addCrashLog(const QString& name, const QString& path, const QDateTime& time)
{
    // The path identifies a report, so offering the same file again adds nothing.
    for (const LogInfo& info : std::as_const(m_logData)) {
        if (info.crashLogPath == path)
            return;
    }
    QFile file(path);
    QString content;
    if (file.open(QIODevice::ReadOnly))
        content = QString::fromUtf8(file.readAll());
    // An unreadable or empty file is not recorded, so a later call with the same path can still
    // add it once it has content.
    if (name.isEmpty() || path.isEmpty() || content.isEmpty())
        return;
    VQ_LOG_INFO("CrashReport") << "addCrashLog " << name.toStdString() << ", " << path.toStdString();
    m_logData.append(LogInfo{name, path, content, time});
}

void LogWindowController::updateContents()
{
    if (m_state == WindowShown) {
        updateUI();
        return;
    }
    // While the alert is up, new reports just join the list; they show up in the paging once the
    // window opens.
    if (m_state == AlertShown || m_logData.isEmpty())
        return;
    m_state = AlertShown;
    if (m_logIndex < 0 || m_logIndex >= m_logData.size())
        m_logIndex = 0;
    displayCrashAlert(m_logData[m_logIndex].name);
}

// The window may be hidden and Idle while an upload still runs, so both conditions are needed
// before the program may end.
bool LogWindowController::isIdle() const { return m_state == Idle && m_submitInprg->load() == 0; }

QMessageBox* LogWindowController::createCrashAlert(const QString& name, QPushButton** submit, QPushButton** cancel)
{
    auto* box = new QMessageBox(QMessageBox::Information, text("msg_submit_text1").replace(QLatin1String("%@"), name),
                                text("msg_submit_text2"), QMessageBox::NoButton, nullptr,
                                Qt::Dialog | Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::NonModal);
    // The title already holds the message with the program name filled in. It is escaped because
    // the text is shown as rich text, where a "<" or "&" in a name would be read as markup.
    box->setText(QStringLiteral("<b>%1</b>").arg(box->windowTitle().toHtmlEscaped()));
    box->setInformativeText(text("msg_submit_text2"));
    QPushButton* no = box->addButton(text("msg_btn_cancel"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(text("msg_btn_submit_reports"), QMessageBox::AcceptRole);
    // Cancel is both default and escape button, so neither Enter nor Escape sends anything by
    // accident.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    if (submit)
        *submit = yes;
    if (cancel)
        *cancel = no;
    return box;
}

void LogWindowController::displayCrashAlert(const QString& name)
{
    QMessageBox* box = createCrashAlert(name, &m_alertSubmit, &m_alertCancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is compared before onAlertFinished clears m_alertSubmit. Closing the box
    // without the submit button counts as a refusal.
    connect(box, &QMessageBox::finished, this, [this, box] { onAlertFinished(box->clickedButton() == m_alertSubmit); });
    m_alert = box;
    box->show();
    box->raise();
    box->activateWindow();
}

void LogWindowController::answerAlert(bool submitReports)
{
    if (!m_alert)
        return;
    (submitReports ? m_alertSubmit : m_alertCancel)->click();
}

void LogWindowController::onAlertFinished(bool submitReports)
{
    // The box deletes itself after closing and takes its buttons along, so the pointers are
    // dropped here and answerAlert does nothing from now on.
    m_alert = nullptr;
    m_alertSubmit = nullptr;
    m_alertCancel = nullptr;
    if (!submitReports) {
        actionCancel();
        return;
    }
    // Accepting the alert sends nothing yet: it opens the window, where actionSubmit starts the
    // upload.
    m_state = WindowShown;
    show();
    raise();
    activateWindow();
    updateUI();
}

void LogWindowController::updateUI()
{
    const qsizetype count = m_logData.size();
    const bool paging = count >= 2;
    m_btnPrev->setVisible(paging);
    m_btnNext->setVisible(paging);
    if (!paging) {
        setWindowTitle(text("msg_window_title"));
    } else {
        // The index counts from 0 and the title from 1. With three reports, index 0 shows "(1/3)"
        // with only next enabled, and index 2 shows "(3/3)" with only previous enabled.
        setWindowTitle(QStringLiteral("%1 (%2/%3)").arg(text("msg_window_title")).arg(m_logIndex + 1).arg(count));
        m_btnPrev->setEnabled(m_logIndex > 0);
        m_btnNext->setEnabled(m_logIndex + 1 < count);
    }
    if (m_logIndex >= 0 && m_logIndex < count) {
        m_logTitle->setText(m_logData[m_logIndex].crashLogPath);
        m_logTitle->setCursorPosition(0);
        m_logText->setPlainText(m_logData[m_logIndex].crashLogText);
    }
}

void LogWindowController::actionPrev()
{
    if (m_logIndex > 0)
        --m_logIndex;
    updateUI();
}

void LogWindowController::actionNext()
{
    if (m_logIndex + 1 < m_logData.size())
        ++m_logIndex;
    updateUI();
}

void LogWindowController::storeOwnReportTimes()
{
    // The start-up scan offers a report whose file-name time is later than the
    // stored answer. A report found live carries the end seen for its process,
    // which lies before its file-name time, so the later of the two is stored,
    // and of several answered reports of one program the latest.
    const QStringList own = CrashLogMonitor::missedReportNames();
    QMap<QString, QDateTime> answered;
    for (const LogInfo& info : std::as_const(m_logData)) {
        if (!own.contains(info.name))
            continue;
        QDateTime time = info.crashTime;
        // With an end seen at 10:00:05 and a file name saying 10:00:07, 10:00:07 is kept; a
        // 09:30:00 report of the same program does not lower it.
        if (const QDateTime named = CrashLogMonitor::reportFileTime(info.crashLogPath); named.isValid())
            time = time.isValid() ? std::max(time, named) : named;
        // Indexing inserts an invalid time for a program met for the first time, which the next
        // test replaces.
        QDateTime& latest = answered[info.name];
        if (!latest.isValid() || latest < time)
            latest = time;
    }
    for (auto it = answered.cbegin(); it != answered.cend(); ++it)
        m_defaults->setObject(it.key(), it.value());
    if (!answered.isEmpty())
        m_defaults->synchronize();
}

void LogWindowController::actionSubmit()
{
    QStringList texts;
    for (const LogInfo& info : std::as_const(m_logData))
        texts.append(info.crashLogText);
    // Must come before resetContents, which clears the list that the times are read from.
    storeOwnReportTimes();
    // Counted before the submitter starts and before the state returns to Idle, so isIdle cannot
    // report true between the two while the upload is pending.
    m_submitInprg->fetch_add(1);
    // The callback holds its own share of the counter, so an upload that outlives this window can
    // still count itself down.
    m_submitter(texts, [counter = m_submitInprg] { counter->fetch_sub(1); });
    resetContents();
    hide();
}

void LogWindowController::actionCancel()
{
    // Refused reports count as answered too, so their times are stored just as on submit.
    storeOwnReportTimes();
    resetContents();
    hide();
}

void LogWindowController::resetContents()
{
    m_logIndex = 0;
    m_logData.clear();
    // Back in Idle, the next updateContents with a report in the list raises a new alert.
    m_state = Idle;
}

void LogWindowController::closeEvent(QCloseEvent* event)
{
    // Closing the window is a cancel. actionCancel has already hidden it, and ignoring the event
    // keeps Qt from closing it as well, so it can be shown again for later reports.
    actionCancel();
    event->ignore();
}
