// The fields a reply is typed into: they tell their owner of every change,
// remember whether they hold text, and draw a brighter background then. The
// expanded-view variant also sends each key to the phone.
#pragma once

#include <QLineEdit>

class VQTypingMessageOwnerDelegate {
public:
    virtual ~VQTypingMessageOwnerDelegate() = default;
    virtual void textFieldBeginEdit() = 0;
};

class VQTypingMessageTextfield : public QLineEdit {
    Q_OBJECT
public:
    explicit VQTypingMessageTextfield(QWidget* parent = nullptr);

    void setOwnerDelegate(VQTypingMessageOwnerDelegate* delegate) { m_ownerDelegate = delegate; }
    // 1 while the field holds text, else 0.
    int textFieldState() const { return m_textFieldState; }
    void setTextFieldState(int state);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void textDidChange();

    VQTypingMessageOwnerDelegate* m_ownerDelegate = nullptr;
    int m_textFieldState = 0;
};

class VQTypingMessageOnExpandNotiTextField : public VQTypingMessageTextfield {
    Q_OBJECT
public:
    using VQTypingMessageTextfield::VQTypingMessageTextfield;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
