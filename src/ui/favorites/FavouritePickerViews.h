// The picker's own views: the grid of offered apps (icon and name, the
// selection mark drawn over a selected item and faintly over the hovered
// one) and the title bar that moves the window.
#pragma once

#include <QListView>
#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

// One offered app: its icon and name, and the selection mark.
class FavouriteItemDelegate : public QStyledItemDelegate {
public:
    static constexpr int kItemWidth = 76;
    static constexpr int kItemHeight = 80;
    static constexpr int kIconSide = 48;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FavouriteGridView : public QListView {
    Q_OBJECT
public:
    explicit FavouriteGridView(QWidget* parent = nullptr);
    // A double click picks and adds at once.
    void setDoubleClickAction(std::function<void()> action) { m_doubleClick = std::move(action); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_doubleClick;
};

// Dragging it moves its window by the pointer's travel since the press.
class VQTitleViewBar : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint m_pressGlobal;
    QRect m_pressFrame;
    bool m_dragging = false;
};
