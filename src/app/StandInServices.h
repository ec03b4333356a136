// A stand-in for keyboard and mouse sharing until its controller is made
// for every connection, and the alert presenter over Qt's message box.
#pragma once

#include "app/AppServices.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// Modal alerts as Qt message boxes, held as modal children of a window while they show.
class MessageBoxAlertPresenter : public VQAlertPresenter {
public:
    // Called with the box and true before it shows, with false when it has ended.
    using ModalHost = std::function<void(QWidget* box, bool showing)>;
    void setModalHost(ModalHost host) { m_modalHost = std::move(host); }

    int runModal(const VQAlert& alert) override;
    // The box of an alert; its buttons in the alert's order.
    static std::unique_ptr<QMessageBox> makeBox(const VQAlert& alert);

private:
    ModalHost m_modalHost;
};

// Keyboard and mouse sharing until its controller lands: up at once and idle,
// since a connection counts as up only once a mode controller has started and
// the phone is asked for sharing first.
class SharingControllerStandIn : public VQSharingController {
    Q_OBJECT
public:
    ~SharingControllerStandIn() override { stop(); }
    QString className() const override { return QStringLiteral("SharingControllerStandIn"); }
    void setDelegate(KMSControllerDelegate*) override {}
    void setKmsSupportSelectionPopup(bool) override {}
    void enableScreenManager(bool) override {}

protected:
    void exeStart() override { didStart(); }
};
