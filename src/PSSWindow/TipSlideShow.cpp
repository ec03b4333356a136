// Slides, layout and turning of the file-transfer tips.
#include "PSSWindow/TipSlideShow.h"

#include "common/LocalExtensions.h"

namespace {

// Steps through five slides on a repeating ticker and lays out the overlay's parts for an upright
// or turned screen. changeStageOfTip starts the ticker; each tick shows the current slide, moves
// the counter on and pushes names and texts to the parts. setGeometry only stores its values, so a
// layout must follow for them to show. m_turned remembers the turn the picture already has, so
// that a quarter turn is sent only when the orientation changes.
struct Slide {
    const char* image;
    const char* content; // null: the content text stays
    const char* step;    // null: the step text is hidden
};

// Slide n is entry n - 1, and the range check and wrap in drawTipForEachStep rely on five entries.
// Slides 2 to 4 keep the content text set by slide 1.
constexpr Slide kSlides[] = {
    {"pss_tips_img_01", "NAS_TIPS_FILE_TRANSFER_CONTEXT_1", "NAS_TIPS_FILE_TRANSFER_CONTEXT_01_1"},
    {"pss_tips_img_02", nullptr, "NAS_TIPS_FILE_TRANSFER_CONTEXT_02_1"},
    {"pss_tips_img_03", nullptr, "NAS_TIPS_FILE_TRANSFER_CONTEXT_03_1"},
    {"pss_tips_img_04", nullptr, "NAS_TIPS_FILE_TRANSFER_CONTEXT_04_1"},
    {"pss_tips_img_05", "NAS_TIPS_FILE_TRANSFER_ATTACH_FILE", nullptr},
};

} // namespace

TipSlideShow::TipSlideShow(std::unique_ptr<RepeatingTicker> ticker)
    : m_ticker(ticker ? std::move(ticker) : std::make_unique<TimerTicker>())
{
}

// The tick callback holds this, so the ticker must be stopped before the object goes.
TipSlideShow::~TipSlideShow() { stopTimer(); }

void TipSlideShow::setTicker(std::unique_ptr<RepeatingTicker> ticker)
{
    // Stops the old ticker before it is replaced. The new one stays idle until changeStageOfTip,
    // and a null argument falls back to a TimerTicker.
    stopTimer();
    m_ticker = ticker ? std::move(ticker) : std::make_unique<TimerTicker>();
}

void TipSlideShow::setGeometry(const QRectF& screenBounds, double ratio, bool rotated)
{
    m_bounds = screenBounds;
    m_ratio = ratio;
    m_rotated = rotated;
}

void TipSlideShow::drawTipForEachStep()
{
    if (m_typeTip < 1 || m_typeTip > 5)
        return;
    const int shown = m_typeTip;
    // Advances before the check for parts, so the sequence moves on even with no overlay attached;
    // after 5 comes 1.
    m_typeTip = shown == 5 ? 1 : shown + 1;
    if (!m_parts)
        return;
    const Slide& slide = kSlides[shown - 1];
    m_parts->setTipImageName(QString::fromLatin1(slide.image));
    m_parts->setIconName(QStringLiteral("dashboard_tips_icon"));
    if (slide.content)
        m_parts->setContentText(localizedString(QString::fromLatin1(slide.content)));
    if (slide.step)
        m_parts->setStepText(localizedString(QString::fromLatin1(slide.step)));
    m_parts->setStepTextHidden(slide.step == nullptr);
    // Slide 1 uses the overlay as it stands.
    if (shown == 1)
        layout(m_bounds);
}

void TipSlideShow::changeStageOfTip()
{
    // Takes the picture as already standing in the present orientation, so the next layout sends
    // no quarter turn. The slide counter is not reset, and a restart carries on where it stopped.
    m_turned = m_rotated;
    m_ticker->stop();
    m_running = true;
    m_ticker->start(kIntervalMs, [this] { drawTipForEachStep(); });
}

void TipSlideShow::stopTimer()
{
    if (m_ticker)
        m_ticker->stop();
    m_running = false;
}

void TipSlideShow::updateTipView() { layout(m_bounds); }

void TipSlideShow::layout(const QRectF& t)
{
    if (!m_parts)
        return;
    using P = TipFileTransferParts;
    // Only the picture is placed from t; the other parts use the stored bounds.
    const QRectF& b = m_bounds;
    const double r = m_ratio;
    const double top = b.y() + b.height();
    double turn = m_turned ? -90 : 0;
    bool turnedNow = m_turned;
    // Picture turns add up while frame rotations are absolute. So the picture gets -90 once, on
    // the change, and later layouts send it nothing, but the texts receive turn every time.
    if (m_rotated && !m_turned) {
        m_parts->turnTipImageContents(-90);
        turn = -90;
        turnedNow = true;
    } else if (!m_rotated && m_turned) {
        m_parts->turnTipImageContents(90);
        turn = 0;
        turnedNow = false;
    }
    // For 300 x 600 bounds at the origin and ratio 1, the picture is 236 x 377 at (32, 47) and the
    // title row starts at y 542.
    if (!m_rotated) {
        m_parts->setPartFrame(P::TipImage, QRectF(t.x() + 32 * r, t.y() + 47 * r, t.width() - 64 * r,
                                                  t.height() - 223 * r), 0, 0);
        m_parts->setPartFrame(P::IconVeloquin, QRectF(b.x() + 32 * r, top - 58 * r, 20 * r, 20 * r), 0, 0);
        m_parts->setPartFrame(P::TipText, QRectF(b.x() + 60 * r, top - 58 * r, b.width() - 92 * r, 20 * r), turn,
                              16 * r);
        m_parts->setPartFrame(P::ContentText, QRectF(b.x() + 32 * r, top - 168 * r, b.width() - 64 * r, 100 * r),
                              turn, 13 * r);
        m_parts->setPartFrame(P::StepText, QRectF(b.x() + 32 * r, top - 178 * r, b.width() - 64 * r, 40 * r), turn,
                              14 * r);
        m_parts->setPartFrame(P::CloseButton, QRectF(b.width() - 41 * r, b.y() + 17 * r, 30 * r, 30 * r), 0, 0);
    } else {
        // Turned texts read downwards with their tops to the right, so each column's
        // thickness runs leftwards from the right edge. The columns keep the upright
        // spacing (content 70, step 40) so neither runs into the next, and the
        // picture ends where the step column starts.
        m_parts->setPartFrame(P::TipImage, QRectF(t.x() + 20 * r, t.y() + 100 * r, t.width() - 170 * r,
                                                  t.height() - 200 * r), 0, 0);
        m_parts->setPartFrame(P::IconVeloquin, QRectF(b.width() - 32 * r, top - 58 * r, 20 * r, 20 * r), 0, 0);
        // A turned text's frame width is its length down the screen, so it comes from b.height(),
        // and its frame height is the column's thickness.
        m_parts->setPartFrame(P::TipText, QRectF(b.width() - 32 * r, top - 66 * r, b.height() - 92 * r, 20 * r), turn,
                              16 * r);
        // With bounds 600 wide and ratio 1, the content column covers x 492 to 562 and the step
        // column 452 to 492.
        m_parts->setPartFrame(P::ContentText, QRectF(b.width() - 108 * r, top - 40 * r, b.height() - 64 * r, 70 * r),
                              turn, 13 * r);
        m_parts->setPartFrame(P::StepText, QRectF(b.width() - 148 * r, top - 40 * r, b.height() - 64 * r, 40 * r),
                              turn, 14 * r);
        m_parts->setPartFrame(P::CloseButton, QRectF(17 * r, 17 * r, 30 * r, 30 * r), 0, 0);
    }
    // Stored last, as the branches above compare the old turn with the new one.
    m_turned = turnedNow;
}
