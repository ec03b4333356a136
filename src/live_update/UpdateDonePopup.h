// "USB support is installed": a short modal notice before the application restarts.
#pragma once

#include "app/AppServices.h"
#include "live_update/LiveUpdatePopupLook.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

class UpdateDonePopup : public QObject, public VQUpdateDonePopup {
    Q_OBJECT
public:
    explicit UpdateDonePopup(QObject* parent = nullptr);
    ~UpdateDonePopup() override;

    QWidget* window();
    // Where showWindow puts the window's top-left corner; unset: centred on its screen.
    void setCenterOrigin(LiveUpdateLook::CenterOrigin origin) { m_centerOrigin = std::move(origin); }
    // At the centre origin, key and in front.
    void showWindow();
    // VQUpdateDonePopup: centred and modal until the time is up.
    void runModalForSeconds(double seconds) override;
    QLabel* messageTextField() const { return m_messageTextField; }

private:
    QPointer<QWidget> m_window;
    QLabel* m_messageTextField = nullptr;
    LiveUpdateLook::CenterOrigin m_centerOrigin;
};
