// The mirrored screen's OpenGL view: grey before the first picture, a
// picture upright, and a picture across the view turned a quarter either way.
#include "ScreenRegistry.h"

#include "PSSClient/PSSPicture.h"
#include "PSSClient/ScreenView/PSSGLView.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Eight vertical bars, limited-range 4:2:0 as the phone's encoder gives them.
std::shared_ptr<const PSSPicture> barsPicture(int width, int height)
{
    static const QColor bars[] = {QColor(191, 191, 191), QColor(191, 191, 0), QColor(0, 191, 191), QColor(0, 191, 0),
                                  QColor(191, 0, 191),   QColor(191, 0, 0),   QColor(0, 0, 191),   QColor(0, 0, 0)};
    auto picture = std::make_shared<PSSPicture>();
    picture->width = width;
    picture->height = height;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = picture->planeWidth(plane);
        const int h = picture->planeHeight(plane);
        picture->strides[plane] = w;
        picture->planes[plane] = QByteArray(w * h, '\0');
        for (int x = 0; x < w; ++x) {
            const QColor c = bars[std::min(7, x * 8 / w)];
            const double r = c.red(), g = c.green(), b = c.blue();
            const double value = plane == 0 ? 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255
                               : plane == 1 ? 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255
                                            : 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
            const char byte = char(std::clamp(int(std::lround(value)), 0, 255));
            for (int y = 0; y < h; ++y)
                picture->planes[plane][y * w + x] = byte;
        }
    }
    return picture;
}

// A view of width x height showing a picture of the given size (none: grey).
std::unique_ptr<QWidget> glView(int width, int height, int rotation, QSize picture)
{
    auto view = std::make_unique<PSSGLView>();
    view->setFixedSize(width, height);
    if (!picture.isEmpty())
        view->frameStore()->renderYuvImage(rotation, barsPicture(picture.width(), picture.height()));
    return view;
}

} // namespace

VQ_GL_SCREEN(pssGlGrey, "pss_gl_view_grey", "mirrored screen, before the first picture")
{
    return glView(320, 180, 0, {});
}

VQ_GL_SCREEN(pssGlUpright, "pss_gl_view_upright", "mirrored screen, a picture upright")
{
    return glView(320, 180, 0, {640, 360});
}

VQ_GL_SCREEN(pssGlTurned, "pss_gl_view_turned", "mirrored screen, an upright phone in a turned window")
{
    return glView(320, 180, 1, {360, 640});
}

VQ_GL_SCREEN(pssGlTurnedPhone, "pss_gl_view_turned_phone", "mirrored screen, a turned phone in an upright window")
{
    return glView(180, 320, 0, {640, 360});
}
