// "USB support is installed": a short modal notice before the application restarts.
#pragma once

#include "app/AppServices.h"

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
    // VQUpdateDonePopup: centred and modal until the time is up.
    void runModalForSeconds(double seconds) override;
    QLabel* messageTextField() const { return m_messageTextField; }

private:
    QPointer<QWidget> m_window;
    QLabel* m_messageTextField = nullptr;
};
