// One row of the dashboard's notification list: icon, title, time, count,
// a one-line description and a close button. Resting the pointer on the row
// (not on its close button) for a second asks for the expanded view.
#pragma once

#include "ui/dashboard/OneShotTimer.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class GTTableRowView;
class VQImageView;
class ZRButton;
class ZRTextField;

class GTTableRowViewDelegate {
public:
    virtual ~GTTableRowViewDelegate() = default;
    virtual void initExpandableView(GTTableRowView* row) = 0;
    virtual void showExpandNotificationFromView(GTTableRowView* row) = 0;
    virtual void removeNotification(GTTableRowView* row) = 0;
    // The pointer (global Qt point) lies in the dashboard menu's drop-down area while it shows.
    virtual bool isInShownMoreDropArea(const QPoint& global) const = 0;
    virtual bool isDashboardReleased() const = 0;
    virtual void rowClicked(GTTableRowView* row) = 0;
};

class GTTableRowView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 55;
    static constexpr double kHoverDelay = 1.0;

    explicit GTTableRowView(QWidget* parent = nullptr);
    ~GTTableRowView() override;

    // The delegate is the dashboard controller; the row forgets it when that goes.
    void setDelegate(GTTableRowViewDelegate* delegate, QObject* lifetime);
    GTTableRowViewDelegate* delegate() const { return m_lifetime ? m_delegate : nullptr; }

    VQImageView* notifyIcon() const { return m_notifyIcon; }
    ZRTextField* notifyTitle() const { return m_notifyTitle; }
    ZRTextField* notifyDescription() const { return m_notifyDescription; }
    ZRTextField* timer() const { return m_timer; }
    ZRTextField* quantityLabel() const { return m_quantityLabel; }
    ZRButton* closeButton() const { return m_closeButton; }

    QString identifier() const { return objectName(); }
    void setIdentifier(const QString& identifier) { setObjectName(identifier); }

    bool mouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHoverTimerActive() const;
    void triggerCloseTimer(double seconds);
    void invalidateTimer();
    void showExpandableView();
    void removeNotification();
    // The description is wider than its field.
    bool isWrappedDescription() const;

    // Pointer handling, also called by tests with global points.
    void pointerEntered();
    void pointerMoved(const QPoint& global);
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();

    GTTableRowViewDelegate* m_delegate = nullptr;
    QPointer<QObject> m_lifetime;
    VQImageView* m_notifyIcon;
    ZRTextField* m_notifyTitle;
    ZRTextField* m_notifyDescription;
    ZRTextField* m_timer;
    ZRTextField* m_quantityLabel;
    ZRButton* m_closeButton;
    std::unique_ptr<OneShotTimer> m_timerForShow;
    bool m_mouseInside = false;
    bool m_selected = false;
};
