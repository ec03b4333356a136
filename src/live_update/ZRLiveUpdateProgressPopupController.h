// The download's progress: the offered version, a bar in percent and the
// estimated remaining time; Cancel and the close icon stop the download.
#pragma once

#include "live_update/LiveUpdatePopupLook.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QWidget;
class VeloquinSubViewBase;
class ZRButton;

class ZRLiveUpdateProgressPopupController : public QObject {
    Q_OBJECT
public:
    explicit ZRLiveUpdateProgressPopupController(QObject* parent = nullptr);
    ~ZRLiveUpdateProgressPopupController() override;

    void setLatestVersion(const QString& version) { m_latestVersion = version; }
    void setTotalBytes(qint64 total) { m_totalBytes = total; }
    // Cancel or close pressed; the owner stops the download and applies the forced rule.
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }
    // Where showWindow puts the window's top-left corner; unset: centred on its screen.
    void setCenterOrigin(LiveUpdateLook::CenterOrigin origin) { m_centerOrigin = std::move(origin); }

    QWidget* window();
    void showWindow();
    void didStartUpdate();
    void didProgressDownloadingFileWithBytes(float percent);
    // Negative values are no estimate and are ignored.
    void setEstimatedRemainingTime(double seconds);
    double estimatedRemainingTime() const { return m_estimatedRemainingTime; }
    void close();

    void didClickCancelButton();
    void didClickCloseButton() { didClickCancelButton(); }

    QLabel* liveUpdateInformation() const { return m_liveUpdateInformation; }
    QLabel* veloQuinVersion() const { return m_veloQuinVersion; }
    QLabel* remainTime() const { return m_remainTime; }
    QProgressBar* progressBar() const { return m_progressBar; }
    ZRButton* cancelButton() const { return m_cancelButton; }
    ZRButton* btnClose() const { return m_btnClose; }
    VeloquinSubViewBase* footerSubView() const { return m_footerSubView; }

private:
    QPointer<QWidget> m_window;
    QLabel* m_liveUpdateInformation = nullptr;
    QLabel* m_veloQuinVersion = nullptr;
    QLabel* m_remainTime = nullptr;
    QProgressBar* m_progressBar = nullptr;
    ZRButton* m_cancelButton = nullptr;
    ZRButton* m_btnClose = nullptr;
    VeloquinSubViewBase* m_footerSubView = nullptr;
    QString m_latestVersion;
    qint64 m_totalBytes = -1;
    double m_estimatedRemainingTime = 30;
    std::function<void()> m_cancelHandler;
    LiveUpdateLook::CenterOrigin m_centerOrigin;
};
