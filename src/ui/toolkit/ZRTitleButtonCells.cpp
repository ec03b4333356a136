// Slices, colours and title placement of the title cells.
#include "ui/toolkit/ZRTitleButtonCells.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

using toolkit::rgb255;

namespace {
void fillRoundedInset(QPainter& painter, const QRectF& frame, const QColor& fill, const QColor& border)
{
    const QRectF r(frame.x() + 2, frame.y() + 2, frame.width() - 3, frame.height() - 3);
    QPainterPath path;
    path.addRoundedRect(r, 2, 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.isValid())
        painter.fillPath(path, fill);
    if (border.isValid()) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
    painter.restore();
}

// The platform's standard grey.
QColor standardGrey() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
}  // namespace

// Round-rect dialog buttons

void ZRRoundRectButtonCell::setRoundRectType(std::int32_t type)
{
    m_type = type;
    setup();
}

void ZRRoundRectButtonCell::setup() { setTitleAttributeColor(m_type == 1 ? QColor(Qt::black) : QColor(Qt::white)); }

QString ZRRoundRectButtonCell::imageFileNameWithPosition(int position) const
{
    static const char* const letters[] = {"n", "o", "p", nullptr, "d"};
    const ZRButtonState state = buttonState();
    if (state < 0 || state > 4 || !letters[state])
        return {};
    return QStringLiteral("btn_%1_%2_%3")
        .arg(m_type == 1 ? QStringLiteral("whitesilver") : QStringLiteral("blue"), QLatin1String(letters[state]))
        .arg(position, 2, 10, QLatin1Char('0'));
}

void ZRRoundRectButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const double w = frame.width();
    const double h = frame.height();
    const QRectF slices[] = {{0, 0, 5, h}, {5, 0, w - 10, h}, {w - 5, 0, 5, h}};
    for (int position = 1; position <= 3; ++position) {
        const QString name = imageFileNameWithPosition(position);
        if (!name.isEmpty())
            toolkit::drawImage(painter, slices[position - 1], toolkit::skinImage(name),
                               QPainter::CompositionMode_SourceAtop);
    }
    toolkit::drawCentredTitle(painter, frame, title(), toolkit::systemFont(13), titleAttributeColor());
}

// Gradient text buttons

ZRGradientRectButton::Colors ZRGradientRectButton::colorsForState(ZRButtonState state)
{
    switch (state) {
    case 1: return {GTColor::overBlueColor(0.8), GTColor::overBlueColor(0.8), Qt::white};
    case 2: return {GTColor::pressBlueColor(1), GTColor::pressBlueColor(1), Qt::white};
    case 4: return {QColor(), standardGrey(), standardGrey()};
    default: return {QColor(), GTColor::normalBlueColor(0.3), GTColor::normalBlueColor(1)};
    }
}

void ZRGradientRectButton::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView)
{
    const ZRButtonState state = buttonState();
    const Colors colors = colorsForState(state);
    fillRoundedInset(painter, frame, colors.fill, colors.border);
    toolkit::drawCentredTitle(painter, frame, title(), toolkit::systemFont(14), colors.title);
    if (controlView)
        controlView->setCursor((state == 1 || state == 2) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Clear buttons

QString ZRClearButtonCell::imageFileNameWithState()
{
    const QString base = QStringLiteral("sub_title_icon_clear");
    switch (buttonState()) {
    case 0:
        m_titleColor = QColor::fromRgbF(0.0978f, 0.4756f, 0.6711f);
        return QStringLiteral("%1_%2").arg(base, QStringLiteral("nor"));
    case 1:
        m_titleColor = QColor::fromRgbF(0.3244f, 0.9778f, 0.9244f);
        return QStringLiteral("%1_%2").arg(base, QStringLiteral("over"));
    case 2:
        m_titleColor = QColor::fromRgbF(0.0444f, 0.4578f, 0.6133f);
        return QStringLiteral("%1_%2").arg(base, QStringLiteral("press"));
    default: return {};
    }
}

void ZRClearButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const QString name = imageFileNameWithState();
    if (!name.isEmpty())
        toolkit::drawImage(painter, QRectF(0, frame.y() + frame.height() / 2 - 8, 13, 15), toolkit::skinImage(name),
                           QPainter::CompositionMode_SourceAtop);
    if (title().isEmpty())
        return;
    const QFont font = toolkit::systemFont(12);
    const QFontMetricsF metrics(font);
    const QRectF at(18, std::floor(frame.y() + frame.height() / 2 - metrics.height() / 2),
                    metrics.horizontalAdvance(title()), metrics.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(m_titleColor);
    painter.drawText(at, Qt::AlignLeft | Qt::AlignTop, title());
    painter.restore();
}

// Bubble buttons

QColor VQBubblePopupButtonCell::backgroundColor(std::int32_t type, ZRButtonState state)
{
    const QColor grey = rgb255(196, 196, 196);
    switch (type) {
    case 0:
        switch (state) {
        case 0: return rgb255(219, 48, 48);
        case 1: return rgb255(219, 48, 48, 0.3);
        case 2: return rgb255(175, 38, 38);
        default: return {};
        }
    case 1:
        switch (state) {
        case 0: return rgb255(75, 174, 80);
        case 1: return rgb255(75, 174, 80, 0.3);
        case 2: return rgb255(60, 139, 64);
        case 4: return grey;
        default: return {};
        }
    case 2:
        switch (state) {
        case 0: return rgb255(248, 158, 0);
        case 1: return rgb255(248, 158, 0, 0.3);
        case 2: return rgb255(221, 135, 22);
        case 4: return grey;
        default: return {};
        }
    case 3: return (state >= 0 && state <= 4) ? grey : QColor();
    default: return {};
    }
}

QColor VQBubblePopupButtonCell::titleColorForState(ZRButtonState state)
{
    switch (state) {
    case 1: return Qt::black;
    case 3: return {};
    default: return rgb255(250, 250, 250);
    }
}

void VQBubblePopupButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const QColor background = backgroundColor(m_type, buttonState());
    if (background.isValid())
        fillRoundedInset(painter, frame, background, QColor());
    if (title().isEmpty())
        return;
    QColor color = titleColorForState(buttonState());
    if (!color.isValid())
        color = Qt::black;
    const QFont font = toolkit::systemFont(13);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(title());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const double y = std::floor(frame.y() + (frame.height() - metrics.height()) / 2);
    if (width > frame.width() - 10) {
        const double available = frame.width() - 12;
        painter.drawText(QRectF(10, y, available, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(title(), Qt::ElideRight, available));
    } else {
        const QRectF at(std::floor(frame.x() + (frame.width() - width) / 2), y, width + 1, metrics.height());
        painter.drawText(at, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, title());
    }
    painter.restore();
}

// Reject-with-message rows

void VQRejectMessageButtonCell::buttonStateChanged()
{
    switch (buttonState()) {
    case 0:
        m_background = rgb255(250, 250, 250);
        m_titleColor = QColor::fromRgbF(0, 0, 0, 0.8f);
        break;
    case 1:
        m_background = rgb255(22, 107, 152);
        m_titleColor = rgb255(247, 247, 247, 0.8);
        break;
    case 2:
        m_background = rgb255(22, 75, 102);
        m_titleColor = rgb255(247, 247, 247, 0.8);
        break;
    default:
        break;
    }
}

void VQRejectMessageButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView)
{
    const QRectF whole = controlView ? QRectF(controlView->rect()) : frame;
    if (m_background.isValid())
        painter.fillRect(whole, m_background);
    if (title().isEmpty())
        return;
    const QFont font = toolkit::systemFont(11);
    const QFontMetricsF metrics(font);
    const double available = std::max(0.0, frame.width() - 18);
    const QString text = metrics.elidedText(title(), Qt::ElideRight, available);
    painter.save();
    painter.setFont(font);
    painter.setPen(m_titleColor);
    painter.drawText(QRectF(18, std::floor(frame.y() + (frame.height() - metrics.height()) / 2), available,
                            metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}
