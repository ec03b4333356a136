// Size rules of the transfer popups.
#include "file_transfer/ui/TransferPopupLayout.h"

#include <cmath>

namespace TransferPopupLayout {

namespace {
// Computes popup sizes from text widths by plain arithmetic, keeping no state between calls.
constexpr double kStopLineWidth = 320;
constexpr double kStopLineHeight = 18;
constexpr int kSmallestFont = 9;
} // namespace

double informationGrowth(double textWidth, double lineHeight, double fieldWidth)
{
    if (fieldWidth <= 0 || textWidth <= fieldWidth)
        return 0;
    return lineHeight * std::trunc(textWidth / fieldWidth);
}

StopPopup stopPopup(double messageWidth)
{
    StopPopup layout;
    // A message 700 wide gives trunc(2.19 + 1) = 3 lines, so height is 54 and the window 159 high.
    layout.lines = static_cast<int>(std::trunc(std::max(0.0, messageWidth) / kStopLineWidth + 1));
    const double height = kStopLineHeight * layout.lines;
    layout.window = QSizeF(426, height + 105);
    layout.messageFrame = QRectF(72, 55, kStopLineWidth, height + 18);
    layout.iconOrigin = QPointF(36, height + 54);
    return layout;
}

FontFit fitOverwriteText(const std::function<double(int)>& textWidthAt, double fieldWidth)
{
    FontFit fit;
    // Measures before each step down, so at most six sizes are tried, 14 to 9.
    while (textWidthAt(fit.pointSize) > fieldWidth) {
        if (fit.pointSize == kSmallestFont) {
            fit.elide = true;
            break;
        }
        --fit.pointSize;
        fit.lowered = true;
    }
    return fit;
}

} // namespace TransferPopupLayout
