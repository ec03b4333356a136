// The update offer: OK starts the download through the delegate; Cancel and
// the close icon refuse it, which ends the application when the update is forced.
#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;
class VeloquinSubViewBase;
class ZRButton;
class ZRLiveUpdatePopUpController;

class ZRLiveUpdatePopUpControllerDelegate {
public:
    virtual ~ZRLiveUpdatePopUpControllerDelegate() = default;
    virtual void liveUpdatePopUpControllerDidSelectConfirm(ZRLiveUpdatePopUpController* popup) {}
    // Cancel or close: the delegate applies the forced-update rule.
    virtual void liveUpdatePopUpControllerDidRefuse(ZRLiveUpdatePopUpController* popup) {}
};

class ZRLiveUpdatePopUpController : public QObject {
    Q_OBJECT
public:
    // One offer at a time; close() releases it and the next call makes a fresh one.
    static ZRLiveUpdatePopUpController* sharedInstance();
    static bool hasSharedInstance();

    void setDelegate(ZRLiveUpdatePopUpControllerDelegate* delegate) { m_delegate = delegate; }
    QWidget* window();
    // Brings the window to the front and activates the application.
    void showWindow();
    void close();

    void didClickUpdateButton();
    void didClickCancelButton();
    void didClickCloseButton();

    QLabel* updateInformation() const { return m_updateInformation; }
    ZRButton* okButton() const { return m_okButton; }
    ZRButton* cancelButton() const { return m_cancelButton; }
    ZRButton* closeButton() const { return m_closeButton; }
    VeloquinSubViewBase* footerSubView() const { return m_footerSubView; }

private:
    ZRLiveUpdatePopUpController() = default;
    ~ZRLiveUpdatePopUpController() override;
    void refuse();

    QPointer<QWidget> m_window;
    QLabel* m_updateInformation = nullptr;
    ZRButton* m_okButton = nullptr;
    ZRButton* m_cancelButton = nullptr;
    ZRButton* m_closeButton = nullptr;
    VeloquinSubViewBase* m_footerSubView = nullptr;
    ZRLiveUpdatePopUpControllerDelegate* m_delegate = nullptr;
};
