// Texture upload and drawing of the video view.
#include "PSSClient/ScreenView/PSSGLView.h"

#include "PSSClient/PSSClientLog.h"
#include "platform/HandOver.h"

#include <QMetaObject>
#include <QOpenGLContext>

namespace {

const char* const shader_src_vs = R"(
attribute vec4 position;
attribute vec2 texcoord;
varying vec2 v_texcoord;
void main()
{
    gl_Position = position;
    v_texcoord = texcoord;
}
)";

const char* const shader_src_fs = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D s_texture_y;
uniform sampler2D s_texture_u;
uniform sampler2D s_texture_v;
void main()
{
    float y = 1.1643 * (texture2D(s_texture_y, v_texcoord).r - 0.0625);
    float u = texture2D(s_texture_u, v_texcoord).r - 0.5;
    float v = texture2D(s_texture_v, v_texcoord).r - 0.5;
    gl_FragColor = vec4(y + 1.5958 * v, y - 0.39173 * u - 0.81290 * v, y + 2.017 * u, 1.0);
}
)";

#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

} // namespace

void PSSFrameStore::renderYuvImage(int rotation, std::shared_ptr<const PSSPicture> picture)
{
    std::lock_guard lock(m_mutex);
    m_picture = std::move(picture);
    m_rotation = rotation;
    if (m_view)
        QMetaObject::invokeMethod(m_view, platform::handOver([view = m_view] { view->update(); }), Qt::QueuedConnection);
}

void PSSFrameStore::setRotation(int rotation)
{
    std::lock_guard lock(m_mutex);
    m_rotation = rotation;
}

std::shared_ptr<const PSSPicture> PSSFrameStore::picture() const
{
    std::lock_guard lock(m_mutex);
    return m_picture;
}

int PSSFrameStore::rotation() const
{
    std::lock_guard lock(m_mutex);
    return m_rotation;
}

void PSSFrameStore::attach(QOpenGLWidget* view)
{
    std::lock_guard lock(m_mutex);
    m_view = view;
}

void PSSFrameStore::detach()
{
    std::lock_guard lock(m_mutex);
    m_view = nullptr;
}

PSSGLView::PSSGLView(QWidget* parent)
    : QOpenGLWidget(parent)
{
    // Every draw covers the whole framebuffer itself (a clear, or a picture
    // filling it), so Qt's clear of colour, depth and stencil before each
    // paint would be work thrown away; on a software driver it is a whole
    // extra pass over the picture's pixels.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    m_geometry.texcoord = pssTexcoord(0);
    m_store->attach(this);
}

PSSGLView::~PSSGLView()
{
    m_store->detach();
    // The base class ends the context after this part of the view has gone.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    releaseGL();
}

void PSSGLView::releaseGL()
{
    if (!m_shaderProgram && !m_textures[0])
        return;
    makeCurrent();
    m_shaderProgram.reset();
    if (m_textures[0])
        glDeleteTextures(3, m_textures);
    m_textures[0] = m_textures[1] = m_textures[2] = 0;
    doneCurrent();
}

void PSSGLView::setPssType(int pssType)
{
    std::lock_guard lock(m_geometryMutex);
    m_pssType = pssType;
}

void PSSGLView::setNaturalLandscape(bool wide)
{
    std::lock_guard lock(m_geometryMutex);
    m_naturalLandscape = wide;
}

std::optional<int> PSSGLView::pictureQuarterTurns() const
{
    std::lock_guard lock(m_geometryMutex);
    if (m_pssType != 2 || m_drawnSequence.load() < 0)
        return std::nullopt;
    return m_geometry.quarterTurns;
}

void PSSGLView::initTexcoord(int rotation)
{
    std::lock_guard lock(m_geometryMutex);
    m_geometry.texcoord = pssTexcoord(rotation);
    m_geometry.landscape = rotation == 1 ? 1 : 0;
}

void PSSGLView::initTexcoordPowerSave(int rotation)
{
    std::lock_guard lock(m_geometryMutex);
    m_geometry.texcoord = pssTexcoordPowerSave(rotation);
    m_geometry.landscape = rotation == 1 ? 1 : 0;
}

PSSViewGeometry PSSGLView::geometry() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_geometry;
}

void PSSGLView::reshape()
{
    update();
}

void PSSGLView::initializeGL()
{
    // Moved to another window (full screen borrows the view), the view gets a
    // context of that window's: the program and textures are made again in
    // it, and the old ones go with the old context.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PSSGLView::releaseGL, Qt::UniqueConnection);
    initializeOpenGLFunctions();
    PSS_LOG(QStringLiteral("GL_VERSION: %1").arg(reinterpret_cast<const char*>(glGetString(GL_VERSION))));
    initShaderSource();
    glGenTextures(3, m_textures);
    for (int i = 0; i < 3; ++i) {
        m_widths[i] = m_heights[i] = 0;
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
}

void PSSGLView::initShaderSource()
{
    m_shaderProgram = std::make_unique<QOpenGLShaderProgram>();
    if (!m_shaderProgram->addCacheableShaderFromSourceCode(QOpenGLShader::Vertex, shader_src_vs))
        PSS_LOG(QStringLiteral("compile, infoLog: %1").arg(m_shaderProgram->log().left(512)));
    if (!m_shaderProgram->addCacheableShaderFromSourceCode(QOpenGLShader::Fragment, shader_src_fs))
        PSS_LOG(QStringLiteral("compile, infoLog: %1").arg(m_shaderProgram->log().left(512)));
    m_shaderProgram->bindAttributeLocation("position", 0);
    m_shaderProgram->bindAttributeLocation("texcoord", 1);
    if (!m_shaderProgram->link()) {
        PSS_LOG(QStringLiteral("link, infoLog: %1").arg(m_shaderProgram->log().left(512)));
        return;
    }
    // The planes always sit on texture units 0, 1 and 2.
    m_shaderProgram->bind();
    m_shaderProgram->setUniformValue("s_texture_y", 0);
    m_shaderProgram->setUniformValue("s_texture_u", 1);
    m_shaderProgram->setUniformValue("s_texture_v", 2);
    m_shaderProgram->release();
}

void PSSGLView::uploadPlanes(const PSSPicture& picture)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
        const int w = picture.planeWidth(i);
        const int h = picture.planeHeight(i);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        // Row padding of the decoder's picture stays out of the texture.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.strides[i]);
        if (w != m_widths[i] || h != m_heights[i]) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, picture.planes[i].constData());
            m_widths[i] = w;
            m_heights[i] = h;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, picture.planes[i].constData());
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void PSSGLView::paintGL()
{
    const auto picture = m_store->picture();
    const int rotation = m_store->rotation();
    if (!picture) {
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    PSSViewGeometry g;
    {
        std::lock_guard lock(m_geometryMutex);
        m_geometry = pssViewGeometry(m_pssType, rotation, picture->width, picture->height, m_geometry.vertices,
                                     QSizeF(width(), height()), m_naturalLandscape);
        g = m_geometry;
    }
    uploadPlanes(*picture);

    // Only the bands beside a picture that leaves part of the view need the
    // black; a full quad overwrites every pixel.
    if (g.vertices != PSSFullQuad) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, int(width() * ratio), int(height() * ratio));
    m_shaderProgram->bind();
    m_shaderProgram->enableAttributeArray(0);
    m_shaderProgram->enableAttributeArray(1);
    m_shaderProgram->setAttributeArray(0, GL_FLOAT, g.vertices.data(), 2);
    m_shaderProgram->setAttributeArray(1, GL_FLOAT, g.texcoord.data(), 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_shaderProgram->disableAttributeArray(0);
    m_shaderProgram->disableAttributeArray(1);
    m_shaderProgram->release();
    glActiveTexture(GL_TEXTURE0);
    m_drawnSequence = qint64(picture->sequence);
    emit pictureDrawn(qint64(picture->sequence));
}
