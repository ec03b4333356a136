// A small notice shown as the application's modal window (OK, the close
// icon, Escape and the window system's close all end the run with 1), and its audio-exception form, which names
// an unsupported codec (type 0) or a missing audio output (type 1). The run
// is no nested event loop: a lost connection handled inside one would delete
// the notice's owner under the owner's own handler.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class VeloquinViewBase;
class ZRButton;
class ZRTextField;

class SNotificationPopupController : public QObject {
    Q_OBJECT
public:
    explicit SNotificationPopupController(QObject* parent = nullptr);
    ~SNotificationPopupController() override;

    QDialog* window() const { return m_window; }
    ZRTextField* notifyLabel() const { return m_notifyLabel; }
    ZRButton* closeButton() const { return m_closeButton; }
    ZRButton* cancelButton() const { return m_cancelButton; }
    ZRButton* okButton() const { return m_okButton; }

    // Shows the window modal to the whole application and returns at once;
    // finished gets the code the run ends with, unless this notice has gone first.
    void open(std::function<void(int code)> finished = {});
    void closePopup() { endRun(); }
    void clickedOKButton() { endRun(); }

private:
    void endRun();

    QPointer<QDialog> m_window;
    std::function<void(int)> m_finished;
    VeloquinViewBase* m_contentView = nullptr;
    ZRTextField* m_notifyLabel = nullptr;
    ZRButton* m_closeButton = nullptr;
    ZRButton* m_cancelButton = nullptr;
    ZRButton* m_okButton = nullptr;
};

class SExceptionReportingController : public SNotificationPopupController {
    Q_OBJECT
public:
    enum Type { UnsupportedAudioCodec = 0, AudioOutputNotFound = 1 };

    explicit SExceptionReportingController(int typeException, QObject* parent = nullptr);

    int typeException() const { return m_typeException; }
    // 0 and 1 change the text; any other type is only stored.
    void setExceptionType(int type);

private:
    int m_typeException;
};
