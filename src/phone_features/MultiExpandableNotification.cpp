// The scroll view sits above the summary strip, 9 points above the bottom
// edge while the strip is hidden and 22 points higher while it shows.
#include "phone_features/MultiExpandableNotification.h"

#include <QHBoxLayout>

ExpandableTableRowView::ExpandableTableRowView(const SubNotification& child, QWidget* parent)
    : QWidget(parent),
      m_titleSubNoti(new ZRTextField(child.value(SubNotificationKey::kTitle).toString(), this)),
      m_desSubNoti(new ZRTextField(child.value(SubNotificationKey::kDescription).toString(), this)),
      m_timerSubNoti(new ZRTextField(child.value(SubNotificationKey::kTimer).toString(), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (ZRTextField* field : {m_titleSubNoti, m_desSubNoti, m_timerSubNoti}) {
        field->setTextFormat(Qt::PlainText);
        QFont font = field->font();
        font.setPointSizeF(9);
        field->setFont(font);
    }
    QFont bold = m_titleSubNoti->font();
    bold.setBold(true);
    m_titleSubNoti->setFont(bold);
    m_titleSubNoti->setFixedWidth(90);
    QFont timeFont = m_timerSubNoti->font();
    timeFont.setPixelSize(10);
    m_timerSubNoti->setFont(timeFont);
    m_timerSubNoti->setFixedWidth(60);
    // A long description is cut, never widening the row past the list.
    m_desSubNoti->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_timerSubNoti->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_titleSubNoti);
    layout->addWidget(m_desSubNoti, 1);
    layout->addWidget(m_timerSubNoti);
}

MultiExpandableNotification::MultiExpandableNotification(QWidget* parent)
    : VQExpandableNotificationDBView(kHeaderHeight + 9, parent),
      m_table(new VQFlexibleTableView(kRowHeight, this)),
      m_summaryView(new QWidget(this)),
      m_summaryNoti(new ZRTextField(QString(), m_summaryView))
{
    setFrameOf(m_table, QRectF(kContentX, 9, kContentWidth, 0));
    setFrameOf(m_summaryView, QRectF(kContentX, 9, kContentWidth, 0));
    m_summaryView->hide();
    m_summaryNoti->setTextFormat(Qt::PlainText);
    QFont font = m_summaryNoti->font();
    font.setPointSizeF(9);
    m_summaryNoti->setFont(font);
    m_summaryNoti->setGeometry(0, 0, int(kContentWidth), int(kSummaryHeight));
    m_table->setRowFactory([this](int row) -> QWidget* { return new ExpandableTableRowView(children().at(row)); });
}

void MultiExpandableNotification::setChildren(const QList<SubNotification>& children)
{
    setChildrenList(children);
}

void MultiExpandableNotification::reloadData()
{
    updateFrame();
    m_table->reloadData(children().size());
}

void MultiExpandableNotification::updateFrame()
{
    const qsizetype n = children().size();
    if (n == 0)
        return;
    const double listHeight = n > kVisibleRows ? kVisibleRows * kRowHeight : kRowHeight * n;
    setHiddenSummaryView(m_summaryView->isHidden());
    const QRectF list = frameOf(m_table);
    const double growth = listHeight - list.height();
    setHeight(bounds().height() + growth);
    setFrameOf(m_table, QRectF(list.x(), list.y(), list.width(), listHeight));
}

void MultiExpandableNotification::setHiddenSummaryView(bool hidden)
{
    const double oldHeight = frameOf(m_summaryView).height();
    m_summaryView->setHidden(hidden);
    const double newHeight = hidden ? 0 : kSummaryHeight;
    setFrameOf(m_summaryView, QRectF(kContentX, 9, kContentWidth, newHeight));
    const double shift = (hidden ? 9 : -9) + (oldHeight - newHeight);
    if (int(shift) == 9 || int(shift) == -9)
        return;
    const QRectF list = frameOf(m_table);
    setFrameOf(m_table, list.translated(0, -shift));
    setHeight(bounds().height() - shift);
}
