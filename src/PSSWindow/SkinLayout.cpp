// The skin's geometry convention: p picture pixels are p × k × wr points
// across and p × k × hr points along the phone.
#include "PSSWindow/SkinLayout.h"

#include <algorithm>
#include <cmath>

namespace SkinLayout {

namespace {

// Up when the view is smaller than the picture and the phone is upright,
// else to the nearest whole point.
double roundedMargin(double value, double factor, double viewRatio)
{
    return factor < 1 && viewRatio < 1 ? std::ceil(value) : std::round(value);
}

} // namespace

QRectF lcdRect(const SkinLCD& lcd, const Scale& s)
{
    const double W = s.view.width();
    const double H = s.view.height();
    const double T = lcd.top * s.k;
    const double B = lcd.bottom * s.k;
    const double R = lcd.right * s.k;
    if (!s.rotated) {
        const double x = roundedMargin(W - R * s.wr, s.wr, s.viewRatio);
        const double y = std::floor(H - B * s.hr);
        return QRectF(x, y, W - 2 * x, std::ceil((B - T) * s.hr) + 1);
    }
    const double x = std::floor(W - B * s.wr);
    const double y = roundedMargin(H - R * s.hr, s.hr, s.viewRatio);
    return QRectF(x, y, std::ceil((B - T) * s.wr) + 1, H - 2 * y);
}

QRectF pictureRect(const QRectF& screen, int phoneWidth, int phoneHeight)
{
    if (phoneWidth <= 0 || phoneHeight <= 0 || screen.width() <= 0 || screen.height() <= 0)
        return screen;
    const double shortSide = std::min(phoneWidth, phoneHeight);
    const double longSide = std::max(phoneWidth, phoneHeight);
    // Width over height of the picture as the screen stands.
    const double aspect = screen.width() <= screen.height() ? shortSide / longSide : longSide / shortSide;
    double width = screen.width();
    double height = std::round(width / aspect);
    if (height > screen.height()) {
        height = screen.height();
        width = std::round(height * aspect);
    }
    return QRectF(screen.x() + std::floor((screen.width() - width) / 2),
                  screen.y() + std::floor((screen.height() - height) / 2), width, height);
}

QRectF connectingRect(const Scale& s)
{
    const double W = s.view.width();
    const double H = s.view.height();
    const double lm = 8 * s.k * s.wr;
    const double rm = lm;
    const double tm = 4 * s.k * s.hr;
    const double bm = 12 * s.k * s.hr;
    if (!s.rotated)
        return QRectF(lm, bm, W - lm - rm, H - tm - bm);
    return QRectF(bm, lm, W - bm - tm, H - lm - rm);
}

QRectF hotSpotFrame(const SkinButton& b, const Scale& s, double lcdLeft)
{
    const double W = s.view.width();
    const double H = s.view.height();
    const double across = s.k * s.wr;
    const double along = s.k * s.hr;
    if (!s.rotated) {
        const double w = b.width * across;
        const double h = b.height * along;
        return QRectF((lcdLeft + b.x) * across - w / 2, H - b.y * along - h / 2, w, h);
    }
    // The picture turned a quarter clockwise: the key's row from the top
    // becomes its column from the right, its column from the picture's left
    // edge its row from the bottom, and its box stands on end. The hot spot
    // is no turned view, so its own frame is the turned box.
    const double w = b.height * across;
    const double h = b.width * along;
    const QPointF centre(W - b.y * across, H - (lcdLeft + b.x) * along);
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

} // namespace SkinLayout
