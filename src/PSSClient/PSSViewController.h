// Owner of a mirroring session's media pipeline, driven by notifications: it
// starts the framed stream's decode thread at the client's first video chunk,
// closes the threads, turns and captures the picture. The pipeline's lines
// go through PSSClientLog.
#pragma once

#include "PSSClient/NewPSSDecodeThread.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSClient/WfdSinkPipeline.h"
#include "Veloquin/ConnectionInfo.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <thread>

class PSSGLView;
class VQNewPSSClientOperator;

class PSSViewController : public QObject {
    Q_OBJECT
public:
    // Waiting for a thread: this many checks this far apart (about one second).
    static constexpr int CloseWaitChecks = 101;
    static constexpr int CloseWaitIntervalMs = 10;

    explicit PSSViewController(QObject* parent = nullptr);
    ~PSSViewController() override;

    // The OpenGL view of the mirroring window; set before a session starts.
    void setM_gv_screen(PSSGLView* view);
    PSSGLView* m_gv_screen() const { return m_view; }

    // The session's connection: a tablet in orientation "H" starts turned,
    // and its upright screen is wide.
    void setConnectionInfo(const ConnectionInfo::Ptr& info);
    // The session's transport (1 Wi-Fi Display, 2 framed stream).
    void setPssType(int pssType);
    int pssType() const { return m_pssType; }
    // The mirroring window's display flag (the Wi-Fi Display sink's).
    void setVerticalDisplay(bool vertical);
    // How the view drew the framed stream's last picture (PSSGLView).
    std::optional<int> pictureQuarterTurns() const;

    // The Wi-Fi Display session's threads (tests set its ports).
    WfdSinkPipeline& wfdSinkPipeline() { return *m_wfd; }
    // What the current stream's drawings share.
    std::shared_ptr<PSSRenderTarget> renderTarget() const { return m_renderTarget; }

    void CloseAllThreads();
    void CloseNewPSSDecodeThread();

    bool isDecodeThreadRunning() const;
    int currentRotation() const;
    int videoDecodeMode() const { return m_video_decode_mode; }
    void update_video_decode_mode(int mode);

private:
    void observe(const platform::Notification& notification);
    void startDecodeNewPSSThread(const platform::Notification& notification);
    void windowRotation(int degree);
    void captureScreen();
    void PostInMainDecodeNewPSSThreadStopped(const std::shared_ptr<NewPSSDecodeThreadContext>& context);
    std::shared_ptr<PSSRenderTarget> makeRenderTarget() const;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QPointer<PSSGLView> m_view;
    std::shared_ptr<PSSRenderTarget> m_renderTarget;
    std::shared_ptr<PSSRenderQueue> m_video_decode_op = std::make_shared<PSSRenderQueue>();
    std::shared_ptr<NewPSSDecodeThreadContext> m_decodeContext;
    std::thread m_decodeThread;
    std::weak_ptr<VQNewPSSClientOperator> m_NewPSSClient;
    int m_pssType = 2;
    bool m_verticalDisplay = false;
    bool m_naturalLandscape = false;
    int m_video_decode_mode = 1;
    std::unique_ptr<WfdSinkPipeline> m_wfd;
};
