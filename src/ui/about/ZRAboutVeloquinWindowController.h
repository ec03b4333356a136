// The About window: the version and copyright of this build, a link to the
// open-source notice, and the update check. The check runs without blocking
// the window (a second click meanwhile is ignored); the checking popup closes
// with the answer, then the update popup, the already-latest popup or, when
// the service could not be asked, the check-failed popup opens. An update download started from here closes the window.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <QLabel>

#include <functional>

class MLPopupManager;
class ZRButton;
class ZRTextField;

// The live-update controller and connection-controller flag the About window uses.
class AboutUpdateService {
public:
    // Newer: the service offers a newer version. Latest: it answered without
    // an offer. Failed: it could not be asked or its reply could not be read.
    enum class Answer { Newer, Latest, Failed };
    virtual ~AboutUpdateService() = default;
    // Asks the update service; done runs later, on the main thread.
    virtual void checkUpdateForInformationPopUp(std::function<void(Answer answer)> done) = 0;
    // The update-available popup.
    virtual void showLiveUpdatePopup() = 0;
    // The live update was started from the About window.
    virtual void setIsUpdateInZRAbout(bool inAbout) = 0;
};

// A text field a click on which opens the open-source notice.
class LicenseField : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class ZRAboutVeloquinWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 220;

    ZRAboutVeloquinWindowController(MLPopupManager& registry, AboutUpdateService* updates, QObject* parent = nullptr);
    ~ZRAboutVeloquinWindowController() override;

    // "<version word> <short version>".
    static QString versionLine();
    static QString copyrightLine();

    void didClickClosebutton() { close(); }
    void didClickInfo();
    void didClickUpdateButton();
    bool isCheckingUpdate() const { return m_checking; }

    QString versionText() const;
    QString copyrightText() const;
    LicenseField* txtInfo() const { return m_txtInfo; }
    ZRButton* btnUpdate() const { return m_btnUpdate; }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void updateCheckDidFinish(AboutUpdateService::Answer answer);

    MLPopupManager& m_registry;
    AboutUpdateService* m_updates;
    ZRTextField* m_version = nullptr;
    ZRTextField* m_veloQuinCopyRightString = nullptr;
    LicenseField* m_txtInfo = nullptr;
    ZRButton* m_btnUpdate = nullptr;
    bool m_checking = false;
};
