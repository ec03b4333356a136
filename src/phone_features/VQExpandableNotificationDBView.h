// The base of the dashboard's expanded notification views: the title, time
// and icon at the top, a click that opens the notification on the phone, the
// pointer leaving that closes the popup, and keys that go to the phone.
#pragma once

#include "phone_features/VQImageView.h"
#include "phone_features/VQNotification.h"
#include "platform/View.h"
#include "ui/toolkit/ZRTextField.h"

#include <QPointer>

class VQExpandableViewDelegate {
public:
    virtual ~VQExpandableViewDelegate() = default;
    virtual void closeExpandableView() {}
    virtual void executeAppIsSelected() {}
};

class VQExpandableNotificationDBView : public platform::View {
    Q_OBJECT
public:
    // Every expanded view is this wide; the content column starts at x = 54.
    static constexpr double kWidth = 378;
    static constexpr double kContentX = 54;
    static constexpr double kContentWidth = 314;
    static constexpr double kHeaderHeight = 40;

    explicit VQExpandableNotificationDBView(double height, QWidget* parent = nullptr);

    VQExpandableViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(VQExpandableViewDelegate* delegate) { m_delegate = delegate; }
    ZRTextField* notifyTitle() const { return m_notifyTitle; }
    ZRTextField* notifyTimer() const { return m_notifyTimer; }
    VQImageView* notifyIcon() const { return m_notifyIcon; }
    QWidget* attachedWindow() const { return m_attachedWindow; }
    void setAttachedWindow(QWidget* window) { m_attachedWindow = window; }
    virtual void setNotify(const VQNotification::Ptr& record) { m_notify = record; }
    VQNotification::Ptr notify() const { return m_notify; }
    const QList<SubNotification>& children() const { return m_children; }
    // 0: a click opens the notification; 1: clicks are ignored.
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }

protected:
    void setChildrenList(const QList<SubNotification>& children) { m_children = children; }
    // Places the title, time and icon along the top edge; views call it when
    // their height changes.
    virtual void layoutHeader();
    void setHeight(double height);

    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawContent(QPainter& painter) override;

private:
    VQExpandableViewDelegate* m_delegate = nullptr;
    ZRTextField* m_notifyTitle;
    ZRTextField* m_notifyTimer;
    VQImageView* m_notifyIcon;
    QPointer<QWidget> m_attachedWindow;
    QList<SubNotification> m_children;
    VQNotification::Ptr m_notify;
    int m_type = 0;
};
