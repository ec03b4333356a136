// The OpenGL video view: draws the last shown picture from its Y, U and V
// planes (three one-channel textures) through the Rec. 601 limited-range
// shader, turned by the texture coordinates alone. Pictures are handed in
// from the render queue's thread; drawing happens on the main thread.
#pragma once

#include "PSSClient/PSSPicture.h"
#include "PSSClient/ScreenView/PSSViewGeometry.h"

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// What the render queue's thread hands pictures to; it outlives the view
// when a thread still holds it, and then only keeps the picture.
class PSSFrameStore {
public:
    void renderYuvImage(int rotation, std::shared_ptr<const PSSPicture> picture);
    // The rotation the next draw uses (a turn of the window).
    void setRotation(int rotation);
    std::shared_ptr<const PSSPicture> picture() const;
    int rotation() const;

private:
    friend class PSSGLView;
    void attach(QOpenGLWidget* view);
    void detach();

    mutable std::mutex m_mutex;
    QOpenGLWidget* m_view = nullptr;
    std::shared_ptr<const PSSPicture> m_picture;
    int m_rotation = 0;
};

class PSSGLView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit PSSGLView(QWidget* parent = nullptr);
    ~PSSGLView() override;

    std::shared_ptr<PSSFrameStore> frameStore() const { return m_store; }

    // The session's transport, the view's shape and the device's natural
    // shape (wide for a tablet of orientation "H") decide the geometry.
    void setPssType(int pssType);
    void setNaturalLandscape(bool wide);

    void initTexcoord(int rotation);
    void initTexcoordPowerSave(int rotation);
    // Draws the last picture again (grey before the first).
    void reshape();

    // The sequence of the picture drawn last, -1 before any.
    qint64 drawnSequence() const { return m_drawnSequence.load(); }
    PSSViewGeometry geometry() const;
    // Quarter turns clockwise the framed stream's last picture was drawn
    // with; none before the first picture and for other transports.
    std::optional<int> pictureQuarterTurns() const;

signals:
    void pictureDrawn(qint64 sequence);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void initShaderSource();
    void releaseGL();
    void uploadPlanes(const PSSPicture& picture);

    std::shared_ptr<PSSFrameStore> m_store = std::make_shared<PSSFrameStore>();
    // Made in, and let go with, the context of the window the view is in.
    std::unique_ptr<QOpenGLShaderProgram> m_shaderProgram;
    GLuint m_textures[3] = {0, 0, 0};
    int m_widths[3] = {0, 0, 0};
    int m_heights[3] = {0, 0, 0};
    mutable std::mutex m_geometryMutex;
    PSSViewGeometry m_geometry;
    int m_pssType = 2;
    bool m_naturalLandscape = false;
    std::atomic<qint64> m_drawnSequence{-1};
};
