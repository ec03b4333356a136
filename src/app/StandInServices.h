// The alert presenter over Qt's message box.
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
