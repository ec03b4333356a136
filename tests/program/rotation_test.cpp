// The turned phone's road through the built program: the simulated phone
// turns while it mirrors (its display notice and pictures of the other
// shape, over Wi-Fi and on the cable), the window turns with its skin, its
// hot spots and its overlays, clicks on the turned screen and keys reach the
// phone where they were meant, and the window comes back upright when the
// user takes mirroring up again or leaves full screen.
#include "ProgramFixture.h"

namespace {

// The blue of the skin's controls and keys.
constexpr QRgb kControlBlue = qRgb(0x2c, 0xa3, 0xe1);
// The phone's Home key, as the phone's input channel names it.
constexpr int kHomeKeyCode = 3;
// The dashboard's mirroring button, from the main window's top-right corner.
constexpr QPoint kDashboardMirroringFromTopRight(-49, 54);

// Boxes of the blue marks (the skin's keys and controls) inside the area,
// each mark's pixels gathered by nearness, top to bottom.
QList<QRect> blueMarks(const QImage& screen, const QRect& area)
{
    QList<QRect> marks;
    const QRect clipped = area.intersected(screen.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (!sameColour(screen.pixel(x, y), kControlBlue, 40))
                continue;
            const QRect dot(x, y, 1, 1);
            qsizetype joined = -1;
            for (qsizetype i = 0; i < marks.size(); ++i) {
                if (marks[i].adjusted(-4, -4, 4, 4).intersects(dot)) {
                    marks[i] |= dot;
                    joined = i;
                    break;
                }
            }
            if (joined < 0)
                marks.append(dot);
        }
    }
    // Marks that grew into each other are one.
    for (bool merged = true; merged;) {
        merged = false;
        for (qsizetype i = 0; i < marks.size() && !merged; ++i) {
            for (qsizetype j = i + 1; j < marks.size() && !merged; ++j) {
                if (marks[i].adjusted(-4, -4, 4, 4).intersects(marks[j])) {
                    marks[i] |= marks.takeAt(j);
                    merged = true;
                }
            }
        }
    }
    marks.removeIf([](const QRect& m) { return m.width() * m.height() < 20; });
    std::sort(marks.begin(), marks.end(), [](const QRect& a, const QRect& b) { return a.center().y() < b.center().y(); });
    return marks;
}

class TurnedWindowTest : public ProgramTest {
protected:
    // The program's mirroring window in either shape (the turned one is
    // lower than the upright one's 400 points).
    Expected anyMirroringWindow() const
    {
        const QString main = m_main.id;
        const qint64 program = m_program->pid();
        return {QStringLiteral("the mirroring window"), [main, program](const ScreenWindow& w) {
                    return w.window.id != main && w.pid == program && w.window.geometry.width() > 250
                        && w.window.geometry.height() > 250;
                }};
    }

    // Waits until the mirroring window has the given shape and its picture
    // has settled in it; answers the picture.
    QRectF settledPicture(Window* mirror, bool wide)
    {
        QRectF picture, last;
        const bool settled = waitFor([&] {
            m_program->currentGeometry(mirror->id, &mirror->geometry);
            if ((mirror->geometry.width() > mirror->geometry.height()) != wide)
                return false;
            picture = phonePicture(m_desktop.screenshot(), mirror->geometry);
            // The phone's picture of its new shape, not the last one of the
            // old shape still drawn across the window's new screen.
            if ((picture.width() > picture.height()) != wide)
                return false;
            const bool same = picture.width() > 100 && (picture.topLeft() - last.topLeft()).manhattanLength() < 1
                && std::abs(picture.width() - last.width()) < 1 && std::abs(picture.height() - last.height()) < 1;
            last = picture;
            return same;
        }, kShowMs);
        if (!settled)
            ADD_FAILURE() << "the mirroring window (" << mirror->geometry.width() << "x" << mirror->geometry.height()
                          << ") shows no settled " << (wide ? "wide" : "tall") << " picture of the phone";
        return picture;
    }

    // The phone turns a quarter (or back upright); answers the window's
    // picture once the window has taken the new shape.
    QRectF phoneTurns(Phone& phone, Window* mirror, bool turned)
    {
        phone.command(QStringLiteral("turn"));
        if (!phone.waitForOutput(turned ? "phonesim: turned" : "phonesim: upright", kShowMs))
            ADD_FAILURE() << "the phone did not turn";
        return settledPicture(mirror, turned);
    }

    // A phone that mirrors and then turns; answers it with the turned window
    // and its picture.
    Phone& turnedPhone(Window* mirror, QRectF* picture, bool overCable = false, const QStringList& more = {})
    {
        Phone& phone = mirroringPhone(mirror, picture, overCable, more);
        if (!HasFailure())
            *picture = phoneTurns(phone, mirror, true);
        return phone;
    }

    // A click at a point of the picture, as fractions of its width and
    // height, reaches the phone at that point of its screen of the given size.
    void expectClickLands(Phone& phone, const QRectF& picture, QPointF ratio, QSize screen)
    {
        const qsizetype seen = phone.output().size();
        m_desktop.click((picture.topLeft() + QPointF(picture.width() * ratio.x(), picture.height() * ratio.y())).toPoint());
        ASSERT_TRUE(waitFor([&] { return phone.output().mid(seen).contains("phonesim: touch up"); }, kShowMs))
            << "the click did not reach the phone";
        QPoint down, up;
        ASSERT_TRUE(phoneTouch(phone.output().mid(seen), QStringLiteral("down"), &down));
        ASSERT_TRUE(phoneTouch(phone.output().mid(seen), QStringLiteral("up"), &up));
        // Two screen pixels' worth of the phone's pixels.
        const double tolerance = 2.0 * screen.width() / picture.width() + 1;
        const QPointF expected(screen.width() * ratio.x(), screen.height() * ratio.y());
        EXPECT_NEAR(down.x(), expected.x(), tolerance) << "the touch landed at " << down.x() << "," << down.y()
                                                       << " of a " << screen.width() << "x" << screen.height() << " screen";
        EXPECT_NEAR(down.y(), expected.y(), tolerance) << "the touch landed at " << down.x() << "," << down.y()
                                                       << " of a " << screen.width() << "x" << screen.height() << " screen";
        EXPECT_EQ(up, down);
    }
};

// The turned skin's marks beside the picture: its keys on the left, the
// window's controls on the right (the tool-box opener at the top, then
// minimize, full screen and close), top to bottom.
QList<QRect> leftOfPicture(const QImage& screen, const QRect& window, const QRectF& picture)
{
    return blueMarks(screen, QRect(window.left(), window.top(), int(picture.left()) - 2 - window.left(), window.height()));
}
QList<QRect> rightOfPicture(const QImage& screen, const QRect& window, const QRectF& picture)
{
    const int left = int(picture.right()) + 2;
    return blueMarks(screen, QRect(left, window.top(), window.right() - left, window.height()));
}

// The phone turns while it mirrors: the window turns with it and shows its
// wide picture; a click on the picture and the turned Home key reach the
// phone where they were meant; the phone turns back and so does the window.
TEST_F(TurnedWindowTest, PhoneTurnsWhileMirroring)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = turnedPhone(&mirror, &picture, false, {QStringLiteral("--hardware-keys")});
    ASSERT_FALSE(HasFailure());
    EXPECT_NEAR(picture.height(), picture.width() * kPhoneScreen.width() / kPhoneScreen.height(), 2.5)
        << "the turned picture is " << picture.width() << " x " << picture.height();
    expectClickLands(phone, picture, {0.3, 0.4}, kPhoneScreen.transposed());

    // The phone's keys stand on end in the bezel left of the picture, Home
    // in the middle.
    const QList<QRect> keys = leftOfPicture(m_desktop.screenshot(), mirror.geometry, picture);
    ASSERT_EQ(keys.size(), 3) << "the turned skin shows no three keys left of the picture";
    for (const QRect& key : keys)
        EXPECT_GT(key.height(), key.width()) << "a key does not stand turned with the phone";
    m_desktop.click(keys[1].center());
    EXPECT_TRUE(phone.waitForOutput(QStringLiteral("phonesim: key %1 up").arg(kHomeKeyCode).toUtf8(), kShowMs))
        << "the turned Home key did not reach the phone";
    EXPECT_TRUE(phone.saw(QStringLiteral("phonesim: key %1 down").arg(kHomeKeyCode).toUtf8()));

    picture = phoneTurns(phone, &mirror, false);
    ASSERT_FALSE(HasFailure());
    expectClickLands(phone, picture, {0.3, 0.4}, kPhoneScreen);
    expectScreen({mainWindow(), anyMirroringWindow()});
    quit();
}

// On the cable the phone's turn takes the same road through the daemon.
TEST_F(TurnedWindowTest, PhoneOnACableTurnsWhileMirroring)
{
    Window mirror;
    QRectF picture;
    Phone& phone = turnedPhone(&mirror, &picture, true);
    ASSERT_FALSE(HasFailure());
    expectClickLands(phone, picture, {0.7, 0.25}, kPhoneScreen.transposed());
    expectScreen({mainWindow(), anyMirroringWindow()});
    quit();
}

// The phone uses its own screen while it stands turned: the window's
// overlay says so turned with the phone. Leaving mirroring hides the turned
// window; the dashboard's mirroring button brings it back upright.
TEST_F(TurnedWindowTest, PhoneInUseTurnedThenMirroringTakenUpAgainUpright)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = turnedPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());

    // The phone's user takes its screen: a white overlay over the picture.
    phone.command(QStringLiteral("idc STATE SRC_STATE_CHANGE 5"));
    const QRect screenArea = picture.toRect().adjusted(2, 2, -2, -2);
    ASSERT_TRUE(waitFor([&] {
        return countColour(m_desktop.screenshot(), screenArea, qRgb(255, 255, 255), 4)
            > screenArea.width() * screenArea.height() * 8 / 10;
    }, kShowMs)) << "no phone-in-use overlay over the turned picture";
    // Its text runs down the screen and its logo stands left of it, as the
    // upright overlay turned with the phone.
    const QImage shot = m_desktop.screenshot();
    QRect ink;
    for (int y = screenArea.top(); y <= screenArea.bottom(); ++y)
        for (int x = screenArea.left(); x <= screenArea.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 100)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << "the overlay shows no text";
    EXPECT_GT(ink.height(), 2 * ink.width()) << "the overlay's text is not turned: " << ink.width() << " x "
                                             << ink.height();
    const QList<QRect> logo = blueMarks(shot, screenArea);
    ASSERT_FALSE(logo.isEmpty()) << "the overlay shows no logo";
    EXPECT_LT(logo.first().right(), ink.left()) << "the logo is not left of the turned text";

    // The window's close control, the lowest mark right of the picture, leaves mirroring.
    const QList<QRect> controls = rightOfPicture(shot, mirror.geometry, picture);
    ASSERT_GE(controls.size(), 3) << "the turned skin shows no controls right of the picture";
    m_desktop.click(controls.last().center());
    ASSERT_TRUE(waitFor([&] { return !m_program->currentGeometry(mirror.id, &mirror.geometry); }, kShowMs))
        << "closing the turned window did not leave mirroring";
    expectScreen({mainWindow()});

    // The dashboard's mirroring button brings the window back, upright.
    m_desktop.click(fromTopRight(mainGeometry(), kDashboardMirroringFromTopRight));
    Window back;
    ASSERT_TRUE(m_program->waitForNewWindow({m_main}, &back, kShowMs, [&](const Window& w) {
        return w.id != m_main.id && w.geometry.width() > 250 && w.geometry.height() > 250;
    })) << "the mirroring button did not bring the window back";
    // Taking mirroring up again asks the phone anew, which brings its hint.
    answerPermissionHint();
    ASSERT_TRUE(m_program->currentGeometry(back.id, &back.geometry));
    EXPECT_GT(back.geometry.height(), back.geometry.width())
        << "the window came back turned: " << back.geometry.width() << " x " << back.geometry.height();
    // The phone, still turned, shows its wide picture across the upright
    // screen; turned upright again, it fills it.
    picture = phoneTurns(phone, &back, false);
    ASSERT_FALSE(HasFailure());
    expectClickLands(phone, picture, {0.3, 0.4}, kPhoneScreen);
    expectScreen({mainWindow(), anyMirroringWindow()});
    quit();
}

// Full screen entered from a turned window shows the phone's wide picture
// and takes a click where it was meant; leaving it gives the turned window
// back with the picture where it was.
TEST_F(TurnedWindowTest, FullScreenFromATurnedWindowAndBack)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = turnedPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());

    // Full screen: the mark above the close control right of the picture.
    const QList<QRect> controls = rightOfPicture(m_desktop.screenshot(), mirror.geometry, picture);
    ASSERT_GE(controls.size(), 3) << "the turned skin shows no controls right of the picture";
    const QList<Window> before = m_program->windows();
    m_desktop.click(controls[controls.size() - 2].center());
    Window full;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &full, kShowMs, [](const Window& w) {
        return w.geometry.width() >= 1000 && w.geometry.height() >= 700;
    })) << "no full-screen window";
    QRectF shown, last;
    const QRect beside(full.geometry.left(), full.geometry.top(), full.geometry.width() - 70, full.geometry.height());
    ASSERT_TRUE(waitFor([&] {
        shown = phonePicture(m_desktop.screenshot(), beside);
        const bool same = shown.width() > 400 && shown == last;
        last = shown;
        return same;
    }, kShowMs)) << "the full-screen window shows no settled picture of the phone";
    EXPECT_NEAR(shown.height(), shown.width() * kPhoneScreen.width() / kPhoneScreen.height(), 4)
        << "the full-screen picture is " << shown.width() << " x " << shown.height();
    expectClickLands(phone, shown, {0.3, 0.4}, kPhoneScreen.transposed());

    // Leaving: the column's top control.
    const QList<QRect> column = blueMarks(
        m_desktop.screenshot(), QRect(full.geometry.right() - 70, full.geometry.top(), 70, full.geometry.height()));
    ASSERT_FALSE(column.isEmpty()) << "the full-screen window shows no controls";
    m_desktop.click(column.first().center());
    ASSERT_TRUE(waitFor([&] {
        QRect g;
        return !m_program->currentGeometry(full.id, &g);
    }, kShowMs)) << "full screen was not left";
    // The turned window again, as it was, its screen where it was.
    const QRect turned = mirror.geometry;
    ASSERT_TRUE(waitFor([&] {
        return m_program->currentGeometry(mirror.id, &mirror.geometry) && mirror.geometry.size() == turned.size();
    }, kShowMs)) << "the turned window did not come back as it was: " << mirror.geometry.width() << " x "
                 << mirror.geometry.height();
    QRectF back;
    EXPECT_TRUE(waitFor([&] {
        back = phonePicture(m_desktop.screenshot(), mirror.geometry);
        return std::abs(back.left() - picture.left()) < 3 && std::abs(back.right() - picture.right()) < 3
            && std::abs(back.top() - picture.top()) < 3 && std::abs(back.bottom() - picture.bottom()) < 3;
    }, kShowMs)) << "the turned window shows no picture of the phone where it was: " << back.width() << " x "
                 << back.height();
    expectClickLands(phone, picture, {0.7, 0.6}, kPhoneScreen.transposed());
    expectScreen({mainWindow(), anyMirroringWindow()});
    quit();
}

} // namespace
