// The expanded view of several notifications of one application: a list of
// 16-point rows (ten visible, more scroll) and an optional summary strip.
#pragma once

#include "phone_features/VQExpandableNotificationDBView.h"
#include "phone_features/VQFlexibleControls.h"

// One row of the list: title, description and time of one notification.
class ExpandableTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit ExpandableTableRowView(const SubNotification& child, QWidget* parent = nullptr);
    ZRTextField* titleSubNoti() const { return m_titleSubNoti; }
    ZRTextField* desSubNoti() const { return m_desSubNoti; }
    ZRTextField* timerSubNoti() const { return m_timerSubNoti; }

private:
    ZRTextField* m_titleSubNoti;
    ZRTextField* m_desSubNoti;
    ZRTextField* m_timerSubNoti;
};

class MultiExpandableNotification : public VQExpandableNotificationDBView {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 16;
    static constexpr int kVisibleRows = 10;
    static constexpr double kSummaryHeight = 13;

    explicit MultiExpandableNotification(QWidget* parent = nullptr);

    void setChildren(const QList<SubNotification>& children);
    ZRTextField* summaryNoti() const { return m_summaryNoti; }
    QWidget* summaryView() const { return m_summaryView; }
    VQFlexibleTableView* multiNotiTableView() const { return m_table; }
    // The list's height follows the number of children.
    void updateFrame();
    void setHiddenSummaryView(bool hidden);
    // Rebuilds the rows from the children (asking the row count fits the frame first).
    void reloadData();

private:
    VQFlexibleTableView* m_table;
    QWidget* m_summaryView;
    ZRTextField* m_summaryNoti;
};
