// A numbered image sequence loaded from the first frame's name ("arrow_00",
// "launch_sync_00"), played over a cycle, optionally hidden while stopped.
#pragma once

#include "platform/View.h"

#include <QImage>
#include <QTimer>

#include <vector>

class NASSequenceImageView : public platform::View {
    Q_OBJECT
public:
    explicit NASSequenceImageView(QWidget* parent = nullptr);

    void loadingSequenceImagesWithFileName(const QString& firstName, int quantity, double durationSeconds, bool hidden);
    // The frame names: the first name's last digits (as many as the count has)
    // are the start number, padded to that many digits.
    static QStringList sequenceNames(const QString& firstName, int quantity);

    void startCycling();
    void stopCycling();

    QString sequenceImage() const { return m_sequenceImage; }
    void setSequenceImage(const QString& name) { m_sequenceImage = name; }
    double duration() const { return m_duration; }
    // The view hides itself while not playing.
    bool hidesWhileStopped() const { return m_hideWhileStopped; }
    const std::vector<QImage>& images() const { return m_images; }
    bool isCycling() const { return m_cycling; }
    int currentFrameIndex() const;

protected:
    void drawContent(QPainter& painter) override;

private:
    std::vector<QImage> m_images;
    double m_duration = 0;
    bool m_hideWhileStopped = false;
    bool m_cycling = false;
    double m_startMs = 0;
    QString m_sequenceImage;
    QTimer m_ticker;
};
