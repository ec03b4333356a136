// The USB support installation's progress: a bar from 0 to 10 that climbs
// quickly, then ever slower, until the installer says it has finished.
#pragma once

#include "app/AppServices.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QWidget;
class ZRButton;

class UpdateProgressPopup : public QObject, public VQUpdateProgressPopup {
    Q_OBJECT
public:
    explicit UpdateProgressPopup(QObject* parent = nullptr);
    ~UpdateProgressPopup() override;

    // One tick: 0 becomes 1, below 3 grows by 30 %, else a tenth of the way to 10.
    static double nextProgressValue(double value);

    QWidget* window();
    void showWindow();
    // VQUpdateProgressPopup.
    void showWindowAndStartProgress() override;
    void finishProgress() override;
    void hideWindow() override;

    void progress();
    double value() const { return m_value; }
    bool isTicking() const { return m_timer.isActive(); }
    QLabel* messageTextField() const { return m_messageTextField; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    ZRButton* btnCancel() const { return m_btnCancel; }
    ZRButton* btnClose() const { return m_btnClose; }

private:
    void setValue(double value);

    QPointer<QWidget> m_window;
    QLabel* m_messageTextField = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    ZRButton* m_btnCancel = nullptr;
    ZRButton* m_btnClose = nullptr;
    QTimer m_timer;
    double m_value = 0;
};
