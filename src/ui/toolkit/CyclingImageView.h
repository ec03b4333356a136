// The busy indicator: a numbered frame sequence played in a 16 x 16 square
// every 3 s, or the view's image turning clockwise a quarter every 0.2 s.
#pragma once

#include "platform/View.h"

#include <QImage>
#include <QTimer>

#include <vector>

class CyclingImageView : public platform::View {
    Q_OBJECT
public:
    static constexpr int kFirstFrameNumber = 257;
    static constexpr int kFrameCount = 136;
    static constexpr double kCycleMs = 3000;
    static constexpr double kQuarterTurnMs = 200;

    explicit CyclingImageView(QWidget* parent = nullptr);

    // The image shown when no frame animation plays (and the one that turns).
    void setImage(const QImage& image);
    void setImageName(const QString& name);

    QString cyclingImageName() const { return m_cyclingImageName; }
    void setCyclingImageName(const QString& name) { m_cyclingImageName = name; }

    // Plays prefix + 257 .. prefix + 392.
    void startCycling(const QString& prefix);
    // Starts quarter turns from the angle already reached.
    void refreshAnimation();
    void stopCycling();

    static QStringList frameNamesForPrefix(const QString& prefix);
    bool isCycling() const { return m_mode != Mode::None; }
    // Index of the frame showing now (frame animation), else -1.
    int currentFrameIndex() const;
    // Angle in degrees of the turning image now (y-up, negative is clockwise).
    double currentDisplayAngle() const;
    float currentAngle() const { return m_currentAngle; }

protected:
    void drawContent(QPainter& painter) override;

private:
    enum class Mode { None, Frames, Turning };
    void advanceTurns() const;

    Mode m_mode = Mode::None;
    QImage m_image;
    QString m_cyclingImageName;
    std::vector<QImage> m_frames;
    double m_startMs = 0;
    // The turn in flight runs from m_turnFrom to m_currentAngle.
    mutable float m_currentAngle = 0;
    mutable float m_turnFrom = 0;
    mutable double m_turnStartMs = 0;
    QTimer m_ticker;
};
