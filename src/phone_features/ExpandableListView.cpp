// Sections keep their own height (43 + content when open) and the container
// stacks them; toggling a section lays the container out again at once.
#include "phone_features/ExpandableListView.h"

#include "platform/ImageStore.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Shared by every section and not owned here. It must stay alive while sections can toggle, or be
// set to null, which skips the guide step.
ExpandableListGuide* s_guide = nullptr;

// The one-point grey rule under a collapsed section's header.
class HorizontalLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(229, 229, 229));
    }
};

// Draws the disclosure image over the whole button.
class DisclosureButton : public QPushButton {
public:
    // Keeps the section so that each paint can ask for its current image name; toggle therefore
    // needs just an update call to change the picture.
    DisclosureButton(ExpandableItemView* section, QWidget* parent) : QPushButton(parent), m_section(section) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        platform::ImageStore::sharedInstance().paint(painter, m_section->disclosureImageName(), QRectF(rect()));
    }

private:
    ExpandableItemView* m_section;
};
} // namespace

// Adopts the content view at its present size, so the caller must size it beforehand. As a Qt
// child the content is deleted with the section unless it is detached first, as reloadData does.
ExpandableItemView::ExpandableItemView(QWidget* contentView, QWidget* parent)
    : FlippedView(parent),
      m_contentView(contentView),
      m_disclosureButton(new DisclosureButton(this, this)),
      m_label(new QLabel(this)),
      m_horizontalLine(new HorizontalLine(this))
{
    const int width = contentView->width();
    const int contentHeight = contentView->height();
    contentView->setParent(this);
    contentView->setGeometry(0, kHeaderHeight, width, contentHeight);
    m_disclosureButton->setFlat(true);
    m_disclosureButton->setCheckable(true);
    m_disclosureButton->setGeometry(width - 20, 11, 20, 20);
    connect(m_disclosureButton, &QPushButton::clicked, this, &ExpandableItemView::toggle);
    m_label->setGeometry(0, 11, 270, 20);
    // Without text interaction the label doesn't consume mouse events, so a click on the title
    // reaches the section's own handlers.
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_horizontalLine->setGeometry(0, 42, width, 1);
    // Starts in the open state so that the toggle call below ends collapsed and sets visibility,
    // height and container layout through the usual path. Content 100 high gives 143 here and 43
    // after the toggle.
    m_expanded = true;
    m_horizontalLine->hide();
    resize(width, kHeaderHeight + contentHeight);
    toggle();
}

int ExpandableListGuide::moreInforHeight(bool anyStepOpen) const
{
    return anyStepOpen ? ExpandableItemView::kExpandedMoreInfoHeight : ExpandableItemView::kCollapsedMoreInfoHeight;
}

void ExpandableItemView::setGuide(ExpandableListGuide* guide)
{
    s_guide = guide;
}

void ExpandableItemView::setTitle(const QString& title)
{
    m_label->setText(title);
}

QString ExpandableItemView::disclosureImageName() const
{
    return m_expanded ? QStringLiteral("btn_contents_close") : QStringLiteral("btn_contents_open");
}

void ExpandableItemView::toggle()
{
    // Flipped first, because the steps below and disclosureImageName read the new state.
    m_expanded = !m_expanded;
    m_horizontalLine->setHidden(m_expanded);
    m_disclosureButton->update();
    m_contentView->setHidden(!m_expanded);
    // A hidden widget keeps its height, so the content's own height is still right when the
    // section is opened again.
    resize(width(), kHeaderHeight + (m_expanded ? m_contentView->height() : 0));

    // Runs after the content has been shown or hidden, so a guide view that is this section's
    // content counts in its new state.
    if (s_guide) {
        bool anyOpen = false;
        // Tests the explicit hidden flag, not actual visibility, so an open step counts even while
        // its window isn't on screen.
        for (QWidget* view : s_guide->guideViews())
            anyOpen = anyOpen || (view && !view->isHidden());
        if (QWidget* more = s_guide->moreInforView())
            more->resize(more->width(), s_guide->moreInforHeight(anyOpen));
    }
    // Last, since stacking uses the heights set above.
    if (auto* container = qobject_cast<ListContainerView*>(parentWidget()))
        container->layoutSubviews();
}

void ExpandableItemView::mousePressEvent(QMouseEvent* event)
{
    // Remembers that the left button went down on the header. A press at y 42 counts; one at 43 is
    // already in the content.
    m_headerPressed = event->button() == Qt::LeftButton && event->position().y() < kHeaderHeight;
    event->accept();
}

void ExpandableItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must also land on the header, so dragging away before letting go cancels the
    // click.
    const bool onHeader = event->position().y() >= 0 && event->position().y() < kHeaderHeight
                          && rect().contains(event->position().toPoint());
    const bool click = m_headerPressed && event->button() == Qt::LeftButton && onHeader;
    m_headerPressed = false;
    event->accept();
    if (click)
        toggle();
}

void ExpandableItemView::resizeEvent(QResizeEvent* event)
{
    FlippedView::resizeEvent(event);
    const int width = this->width();
    // Width follows the section, while the content keeps its height, on which the open height is
    // based.
    m_contentView->resize(width, m_contentView->height());
    m_disclosureButton->move(width - 20, 11);
    m_horizontalLine->resize(width, 1);
}

ListContainerView::ListContainerView(QWidget* parent) : FlippedView(parent) {}

// Stacks the child widgets in child order and takes their total height. Two collapsed sections and
// one with content 100 high land at 0, 43 and 86 and give 229. Hidden children still take up their
// height, and no children give height 0.
void ListContainerView::layoutSubviews()
{
    int y = 0;
    int lastWidth = width();
    bool any = false;
    for (QObject* child : children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (!view || view->isWindow())
            continue;
        view->setGeometry(x(), y, view->width(), view->height());
        y += view->height();
        lastWidth = view->width();
        any = true;
    }
    setGeometry(x(), 0, any ? lastWidth : width(), y);
}

ExpandableListView::ExpandableListView(QWidget* parent)
    : FlippedView(parent), m_expandSrollView(new QScrollArea(this)), m_containerView(new ListContainerView)
{
    m_expandSrollView->setFrameShape(QFrame::NoFrame);
    m_expandSrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container was created without a parent; setWidget hands its ownership to the scroll
    // area.
    m_expandSrollView->setWidget(m_containerView);
    // The container sets its own height in layoutSubviews, and the scroll area must not override
    // it or there would be nothing to scroll.
    m_expandSrollView->setWidgetResizable(false);
}

void ExpandableListView::resizeEvent(QResizeEvent* event)
{
    FlippedView::resizeEvent(event);
    m_expandSrollView->setGeometry(rect());
    m_containerView->resize(width(), m_containerView->height());
    m_containerView->layoutSubviews();
}

void ExpandableListView::reloadData()
{
    // Content and fixed views belong to the data source, which may hand the
    // same ones out again: they are taken out before their sections go.
    const QObjectList old = m_containerView->children();
    // Walks a copy of the child list, because detaching or deleting a child changes the
    // container's own list.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        auto* view = qobject_cast<QWidget*>(*it);
        if (!view)
            continue;
        if (auto* section = qobject_cast<ExpandableItemView*>(view)) {
            section->contentView()->hide();
            section->contentView()->setParent(nullptr);
            delete section;
        } else {
            // A fixed view is detached but not deleted, since it belongs to the data source.
            view->hide();
            view->setParent(nullptr);
        }
    }
    // Without a data source the list simply stays empty.
    if (m_dataSource) {
        const int sections = m_dataSource->numberOfViewsInExpandableList(this);
        for (int i = 0; i < sections; ++i) {
            // The data source must return a real, already sized widget, as the section reads its
            // size at once. Sections are added before fixed views, and that order is the order on
            // screen.
            auto* section = new ExpandableItemView(m_dataSource->expandableListViewAtIndex(this, i), m_containerView);
            section->setTitle(m_dataSource->expandableListTitleAtIndex(this, i));
            section->show();
        }
        const int fixed = m_dataSource->numberOfViewsInFixedList(this);
        for (int i = 0; i < fixed; ++i) {
            QWidget* view = m_dataSource->fixedListViewAtIndex(this, i);
            view->setParent(m_containerView);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            view->show();
        }
    }
    // Sections were stacked as they were built, but the fixed views get their places only here.
    m_containerView->layoutSubviews();
}
