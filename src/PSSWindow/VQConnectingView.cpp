// The connecting panel: drawing, logo choice and the turned logo group.
#include "PSSWindow/VQConnectingView.h"

#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/StringTable.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QSizeF kContainerSize{120, 96};
constexpr QSizeF kLogoSize{120, 40};
constexpr double kSpinnerSide = 32;
// The logo above the spinner, y-up in the upright group.
constexpr QRectF kLogoFrame{0, kContainerSize.height() - kLogoSize.height(), kLogoSize.width(), kLogoSize.height()};
constexpr QRectF kSpinnerFrame{(kContainerSize.width() - kSpinnerSide) / 2, 8, kSpinnerSide, kSpinnerSide};

// A child of the group at its upright frame, or, in the group turned a
// quarter clockwise, turned with it: a widget's children do not turn with
// their parent's drawing, so each one turns itself about its own origin to
// the place the group's turn takes it.
void placeInGroup(platform::View* child, const QRectF& upright, bool turned)
{
    if (!child)
        return;
    child->setFrameRotation(turned ? -90 : 0);
    child->setFrame(turned ? QRectF(upright.y(), kContainerSize.width() - upright.x(), upright.width(), upright.height())
                           : upright);
}

// The logo above the spinner inside the turned group.
class LogoView : public platform::View {
public:
    using platform::View::View;
    QString name;

protected:
    void drawContent(QPainter& painter) override
    {
        platform::ImageStore::sharedInstance().paint(painter, name, toQt(bounds()));
    }
};

ZRButton* makeCloseButton(QWidget* parent)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(3);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setToolTip(localizedString(QStringLiteral("NAS_BUTTON_CLOSE")));
    button->hide();
    return button;
}

} // namespace

VQConnectingView::VQConnectingView(QWidget* parent) : platform::View(parent)
{
    const QStringList preferred = platform::StringTable::preferredLocalizations();
    m_logoName = logoNameForLocalization(preferred.isEmpty() ? QString() : preferred.first());

    m_loadingContainer = new platform::View(QRectF(QPointF(0, 0), kContainerSize), this);
    auto* logo = new LogoView(kLogoFrame, m_loadingContainer);
    logo->name = m_logoName;
    m_logo = logo;
    m_cycling = new CyclingImageView(m_loadingContainer);
    placeInGroup(m_cycling, kSpinnerFrame, false);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->hide();
    m_closeButton = makeCloseButton(this);
    m_closeButtonWhenRotate = makeCloseButton(this);
    connect(m_closeButton, &ZRButton::clicked, this, &VQConnectingView::closeClicked);
    connect(m_closeButtonWhenRotate, &ZRButton::clicked, this, &VQConnectingView::closeClicked);
}

QString VQConnectingView::logoNameForLocalization(const QString& localization)
{
    const QStringList parts = localization.split(u'-');
    if (parts.size() >= 2 && parts[0] == u"zh" && parts[1] == u"Hant")
        return QStringLiteral("first_launch_logo_C.png");
    return QStringLiteral("first_launch_logo.png");
}

QPointF VQConnectingView::rotatedContainerOrigin(const QSizeF& panel, const QSizeF& container)
{
    return QPointF((panel.width() - container.height()) / 2,
                   (panel.height() - container.width()) / 2 + container.width());
}

void VQConnectingView::setPSSDrawRect(const QRectF& rect)
{
    m_pssDrawRect = rect.adjusted(-1, -1, 1, 1);
    placeContainer();
    update();
}

void VQConnectingView::setRotated(bool rotated)
{
    if (m_rotated == rotated)
        return;
    m_rotated = rotated;
    placeContainer();
}

void VQConnectingView::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    placeContainer();
}

void VQConnectingView::placeContainer()
{
    if (!m_loadingContainer)
        return;
    const QSizeF size = m_loadingContainer->frame().size();
    m_loadingContainer->setFrameRotation(m_rotated ? -90 : 0);
    placeInGroup(m_logo, kLogoFrame, m_rotated);
    placeInGroup(m_cycling, kSpinnerFrame, m_rotated);
    if (m_rotated) {
        m_loadingContainer->setFrame(QRectF(rotatedContainerOrigin(bounds().size(), size), size));
        return;
    }
    // Upright, the group sits in the middle of the panel.
    const QRectF area = m_pssDrawRect.isEmpty() ? bounds() : m_pssDrawRect;
    m_loadingContainer->setFrame(QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size));
}

void VQConnectingView::drawContent(QPainter& painter)
{
    if (m_pssDrawRect.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(toQt(m_pssDrawRect), 5, 5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor(250, 250, 250));
}
