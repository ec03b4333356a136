// The browser's modal alert: icon, title, message, Yes and No or a single
// Confirm, and an optional do-not-ask-again box. It answers 1 (Yes, Return),
// 0 (No, Escape, closing) or 4 (Confirm) and stores nothing itself.
#pragma once

#include <QDialog>

class QLabel;
class LMCheckBox;
class RQButton;

class RQCommonAlert : public QDialog {
    Q_OBJECT
public:
    static constexpr int kYes = 1;
    static constexpr int kNo = 0;
    static constexpr int kConfirm = 4;
    // The message field's height in the alert's layout.
    static constexpr double kLayoutMessageHeight = 60;

    struct MessageFit {
        double fieldHeight;
        double windowHeightChange;
    };

    RQCommonAlert(const QString& title, const QString& text, bool confirmOnly, bool checkbox,
                  const QString& checkboxTitle, QWidget* parent = nullptr);

    // Runs modally; answers the code of the button or key that ended it.
    int runModal();

    // The alert's texts and options as given; the views show them, and a
    // new title or message shows at once (a message is fitted again).
    QString alertTitle() const { return m_alertTitle; }
    void setAlertTitle(const QString& title);
    QString alertText() const { return m_alertText; }
    void setAlertText(const QString& text);
    bool enableCheckbox() const { return m_hasCheckbox; }
    bool enableconfirm() const { return m_confirmOnly; }
    // Empty when the alert has no check box.
    QString alertCheckboxTitle() const { return m_alertCheckboxTitle; }
    // -1 without a check box, else 0 or 1.
    int checkboxState() const;

    // The message field's height and the window's height change for a
    // message needing `needed` points in a field `layoutHeight` high.
    static MessageFit fitMessage(double layoutHeight, double needed);

    QLabel* titleField() const { return m_title; }
    QLabel* messageField() const { return m_message; }
    LMCheckBox* checkbox() const { return m_checkbox; }
    RQButton* yesButton() const { return m_yes; }
    RQButton* noButton() const { return m_no; }
    RQButton* confirmButton() const { return m_confirm; }

    void yesButtonAction() { finish(kYes); }
    void noButtonAction() { finish(kNo); }
    void confirmButtonAction() { finish(kConfirm); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Sizes the message field for its text; answers the fit, whose window
    // height change the arrangement applies.
    MessageFit setupTextFieldFrame();
    void setupCommonAlertView();
    void finish(int code);

    QString m_alertTitle;
    QString m_alertText;
    QString m_alertCheckboxTitle;
    bool m_confirmOnly;
    bool m_hasCheckbox;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    LMCheckBox* m_checkbox = nullptr;
    RQButton* m_yes = nullptr;
    RQButton* m_no = nullptr;
    RQButton* m_confirm = nullptr;
};
