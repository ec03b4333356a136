// Image names by kind and state for the image cells.
#include "ui/toolkit/ZRImageButtonCells.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>

#include <cmath>

namespace {
template <std::size_t N>
QString baseFrom(const std::array<const char*, N>& table, std::int32_t kind)
{
    if (kind < 0 || std::size_t(kind) >= N || !table[std::size_t(kind)])
        return {};
    return QString::fromLatin1(table[std::size_t(kind)]);
}

// "nor", "over", "press" for states 0..2; none otherwise.
QString pointerWord(ZRButtonState state)
{
    switch (state) {
    case 0: return QStringLiteral("nor");
    case 1: return QStringLiteral("over");
    case 2: return QStringLiteral("press");
    default: return {};
    }
}

constexpr std::array<const char*, 24> kDashBoardBases = {
    "dash_btn_more", "dash_btn_minimize", "dash_btn_close", "noti_icon_close", "noti_icon_minimize",
    "pss_quick_btn", "pss_quick_r_btn", "app_bar_icon_phone_mirroring", "app_bar_icon_tablet_mirroring",
    "dash_btn_edit", "dashboard_tips_icon_close", "music_btn_close", "music_icon_prev", "music_icon_play",
    "music_icon_pause", "music_icon_next", "music_icon_volume", "call_icon_back", "Dashboard_noti_call",
    "dashboard_noti_reply", "call_icon_back", "call_icon_close", "dashboard_expand_down", "dashboard_expand_up"};

constexpr std::array<const char*, 12> kFullScreenBases = {
    "full_size", "full_rotate_le", "full_rotate_ri", "full_menu", "full_appswitch_menu", "full_home",
    "full_back", "full_hide", "full_capture", "full_symmetric_screen", "full_sendurl", "full_hotspot"};

constexpr std::array<const char*, 8> kToolBarBases = {
    "skin_icon_kms", "skin_icon_alwayson", "skin_icon_rotate_le", "skin_icon_rotate_ri",
    "skin_icon_capture", "skin_icon_folder", "skin_icon_sendurl", "skin_icon_symmetric_screen"};

constexpr std::array<const char*, 7> kControlBases = {"pss_opentool", "pss_opentool", "pss_minimize", "pss_maximize",
                                                      "pss_close", "win_btn_close", "pss_text_input"};

constexpr std::array<const char*, 2> kFunctionBases = {"pss_hotspot", "list_icon_close"};

constexpr std::array<const char*, 5> kFullScreenSuffixes = {"_nor", "_over", "_press", "_sel", "_disa"};
}  // namespace

// Dashboard

QString ZRDashBoardButtonCell::imageFormatWithType() const { return baseFrom(kDashBoardBases, m_type); }

QString ZRDashBoardButtonCell::imageFileNameWithState() const
{
    const QString base = imageFormatWithType();
    if (base.isEmpty())
        return {};
    switch (buttonState()) {
    case 0: return base + ((m_isLoaded && (m_type == 7 || m_type == 8)) ? "_after_loaded" : "_nor");
    case 1: return base + "_over";
    case 2: return base + "_press";
    case 3: return base + "_sel";
    case 4: return base + "_disable";
    default: return base;
    }
}

double ZRDashBoardButtonCell::titlePointSize(const QString& title, double cellWidth)
{
    return QFontMetricsF(toolkit::systemFont(11)).horizontalAdvance(title) > cellWidth ? 9 : 11;
}

void ZRDashBoardButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    drawStateImage(painter, frame);
    if (title().isEmpty())
        return;
    if (m_type == 7 || m_type == 8) {
        const QColor color = m_isLoaded ? DefineRGBColor::getColorWithRGB_22_107_151() : QColor(Qt::white);
        const QRectF box(39, std::floor(frame.y() + frame.height() / 2 - 13), 32, 26);
        painter.save();
        painter.setFont(toolkit::systemFont(10));
        painter.setPen(color);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title());
        painter.restore();
        return;
    }
    toolkit::drawCentredTitle(painter, frame, title(), toolkit::systemFont(titlePointSize(title(), frame.width())),
                              Qt::white);
}

// Full screen

QString ZRFullScreenButtonCell::imageFormatWithType(std::int32_t type) { return baseFrom(kFullScreenBases, type); }

void ZRFullScreenButtonCell::setFullScreenButtonType(std::int32_t type)
{
    m_type = type;
    const QString base = imageFormatWithType(type);
    if (base.isEmpty())
        return;  // an unlisted kind keeps the images it had
    m_loadedBase = base;
    for (std::size_t i = 0; i < m_images.size(); ++i)
        m_images[i] = toolkit::skinImage(base + QLatin1String(kFullScreenSuffixes[i]));
}

QString ZRFullScreenButtonCell::imageFileNameWithState() const
{
    const ZRButtonState state = buttonState();
    if (m_loadedBase.isEmpty() || state < 0 || state > 4)
        return {};
    return m_loadedBase + QLatin1String(kFullScreenSuffixes[std::size_t(state)]);
}

void ZRFullScreenButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const ZRButtonState state = buttonState();
    if (state < 0 || state > 4)
        return;
    toolkit::drawImage(painter, QRectF(0, 0, frame.width(), frame.height()), m_images[std::size_t(state)],
                       compositionMode());
}

// Tool box

QString ZRToolbarButtonCell::imageFormatWithType() const { return baseFrom(kToolBarBases, m_type); }

QString ZRToolbarButtonCell::imageFileNameWithState() const
{
    const QString base = imageFormatWithType();
    if (base.isEmpty())
        return {};
    switch (buttonState()) {
    case 0: return base;
    case 1: return base + "_over";
    case 2: return base + "_press";
    case 3: return base + "_sel";
    case 4: return base + "_disable";
    default: return {};
    }
}

// Mirroring frame

QString ZRControlButtonCell::imageFormatWithType() const { return baseFrom(kControlBases, m_type); }

QString ZRControlButtonCell::imageFileNameWithState() const
{
    const QString base = imageFormatWithType();
    const QString word = pointerWord(buttonState());
    if (base.isEmpty() || word.isEmpty())
        return {};
    return base + '_' + word + (m_type == 1 ? "_up" : "");
}

// Function buttons

QString ZRFunctionButtonCell::imageFormatWithType() const { return baseFrom(kFunctionBases, m_type); }

QString ZRFunctionButtonCell::imageFileNameWithState() const
{
    const QString base = imageFormatWithType();
    if (base.isEmpty())
        return {};
    switch (buttonState()) {
    case 0:
    case 4: return base + "_nor";
    case 1: return base + "_over";
    case 2: return base + "_press";
    case 3: return base + "_activate";
    default: return {};
    }
}

// Block icon

QString VQBlockIconButtonCell::imageFileNameWithState() const { return QStringLiteral("ic_block_notification"); }
