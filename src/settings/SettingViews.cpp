// Fixed colours of the settings skin: title bars 237 on 148 text, rows 250.
#include "settings/SettingViews.h"

#include "settings/SettingsServices.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QLabel>
#include <QPainter>

// Provides three building blocks of the settings windows: a grey title bar with a bold label, a
// list row with icon, name and close button, and a container that switches cursor updating. The
// row keeps no list of its own; a click on its button goes to the delegate with the row's index.
// The container acts on the shared settings services, so its effect reaches beyond the view
// itself.
SettingTitleView::SettingTitleView(QWidget* parent) : platform::View(parent)
{
    setFrameSize(QSizeF(346, 30));
    m_lableText = new QLabel(this);
    QFont font = toolkit::systemFont(13);
    font.setBold(true);
    m_lableText->setFont(font);
    QPalette p = m_lableText->palette();
    p.setColor(QPalette::WindowText, QColor(148, 148, 148));
    m_lableText->setPalette(p);
    m_lableText->setAutoFillBackground(false);
    platform::View::setFrameOf(m_lableText, QRectF(20, 5, 324, 20));
}

void SettingTitleView::drawContent(QPainter& painter)
{
    painter.fillRect(bounds(), QColor(237, 237, 237));
    setToolTip(m_lableText->text());
}

STBlockedApsTableCellView::STBlockedApsTableCellView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(250, 250, 250));
    setPalette(p);
    m_iconAp = new QLabel(this);
    m_apName = new QLabel(this);
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(3);
    m_closeButton = new ZRButton(this, std::move(cell));
    connect(m_closeButton, &ZRButton::clicked, this, [this] { closeButtonDidClick(); });
}

void STBlockedApsTableCellView::setApp(const QString& name, const QImage& icon)
{
    m_apName->setText(name);
    m_apName->setToolTip(name);
    // A null icon clears the label, so a row that is filled again does not show the former
    // picture. Others keep their proportions: 48 x 32 becomes 24 x 16.
    if (icon.isNull())
        m_iconAp->clear();
    else
        m_iconAp->setPixmap(QPixmap::fromImage(icon.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void STBlockedApsTableCellView::closeButtonDidClick()
{
    // The index must match the row's present place in the list, or another entry is removed.
    // Without a delegate the click does nothing.
    if (m_delegate)
        m_delegate->removeAppInBlockedListAtIndex(m_cellIndex);
}

void STBlockedApsTableCellView::resizeEvent(QResizeEvent*)
{
    const int h = height();
    // In a row of 300 x 32 the icon sits at (8, 4), the name spans 40 to 264 and the button 272 to
    // 292.
    m_iconAp->setGeometry(8, (h - 24) / 2, 24, 24);
    m_apName->setGeometry(40, 0, width() - 40 - 36, h);
    m_closeButton->setGeometry(width() - 28, (h - 20) / 2, 20, 20);
}

SettingsMainView::SettingsMainView(QWidget* parent) : QWidget(parent) {}

void SettingsMainView::enterEvent(QEnterEvent*)
{
    settings::services().setIsAllowUpdateCursor(false);
}

void SettingsMainView::leaveEvent(QEvent*)
{
    settings::services().setIsAllowUpdateCursor(true);
}
