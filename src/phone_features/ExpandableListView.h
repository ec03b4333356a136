// A vertical list of collapsible sections (a title line with a disclosure
// button over a content view) followed by fixed views, stacked from the top.
// The first-launch connection guide is its user.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <array>

class ExpandableListView;

// Qt's widgets already count y downwards from the top edge.
using FlippedView = QWidget;

class ExpandableListDataSource {
public:
    virtual ~ExpandableListDataSource() = default;
    virtual int numberOfViewsInExpandableList(ExpandableListView* list) = 0;
    virtual int numberOfViewsInFixedList(ExpandableListView* list) = 0;
    virtual QString expandableListTitleAtIndex(ExpandableListView* list, int index) = 0;
    virtual QWidget* expandableListViewAtIndex(ExpandableListView* list, int index) = 0;
    virtual QWidget* fixedListViewAtIndex(ExpandableListView* list, int index) = 0;
};

// The first-launch view's guide, whose more-information view is 114 points
// high while every guide step is collapsed and 65 while one is open.
class ExpandableListGuide {
public:
    virtual ~ExpandableListGuide() = default;
    virtual std::array<QWidget*, 3> guideViews() = 0;
    virtual QWidget* moreInforView() = 0;
    // The more-information view's height with no step or some step open.
    virtual int moreInforHeight(bool anyStepOpen) const;
};

class ExpandableItemView : public FlippedView {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 43;
    static constexpr int kCollapsedMoreInfoHeight = 114;
    static constexpr int kExpandedMoreInfoHeight = 65;

    // Starts collapsed; the content view is moved to x = 0.
    explicit ExpandableItemView(QWidget* contentView, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_label->text(); }
    bool isExpanded() const { return m_expanded; }
    QWidget* contentView() const { return m_contentView; }
    QPushButton* disclosureButton() const { return m_disclosureButton; }
    QWidget* horizontalLine() const { return m_horizontalLine; }
    QString disclosureImageName() const;
    void toggle();

    // The first-launch guide the sections resize; none outside the first-launch view.
    static void setGuide(ExpandableListGuide* guide);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A click anywhere on the header line, its title included, toggles as the
    // disclosure button does.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_headerPressed = false;
    bool m_expanded = false;
    QWidget* m_contentView;
    QPushButton* m_disclosureButton;
    QLabel* m_label;
    QWidget* m_horizontalLine;
};

class ListContainerView : public FlippedView {
    Q_OBJECT
public:
    explicit ListContainerView(QWidget* parent = nullptr);
    // Stacks the subviews from the top in their order and fits the
    // container's height to them.
    void layoutSubviews();
};

class ExpandableListView : public FlippedView {
    Q_OBJECT
public:
    explicit ExpandableListView(QWidget* parent = nullptr);

    void setDataSource(ExpandableListDataSource* dataSource) { m_dataSource = dataSource; }
    ExpandableListDataSource* dataSource() const { return m_dataSource; }
    ListContainerView* containerView() const { return m_containerView; }
    QScrollArea* expandSrollView() const { return m_expandSrollView; }
    void reloadData();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ExpandableListDataSource* m_dataSource = nullptr;
    QScrollArea* m_expandSrollView;
    ListContainerView* m_containerView;
};
