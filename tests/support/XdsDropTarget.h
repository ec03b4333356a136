// A small X client that takes drops of promised files (direct save,
// XdndDirectSave0) into a folder, as a file manager's folder window would.
// It runs its own Xlib connection on its own thread; the test drives the
// pointer with XTest or xdotool and reads what the target saw.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vqtest {

class XdsDropTarget {
public:
    enum class Mode {
        DirectSave, // accepts direct-save drags and answers with its folder
        PlainOnly,  // accepts any drag but knows no direct save
    };

    XdsDropTarget(std::string folder, int x, int y, int width, int height, Mode mode = Mode::DirectSave);
    ~XdsDropTarget();
    XdsDropTarget(const XdsDropTarget&) = delete;
    XdsDropTarget& operator=(const XdsDropTarget&) = delete;

    // Answer this text instead of the folder joined with the proposed name
    // (for targets that answer nonsense). Before start().
    void setAnswerOverride(std::string uri);

    // Maps the window and runs the thread; false (with a reason) without a display.
    bool start(std::string* error = nullptr);
    void stop();
    unsigned long windowId() const { return m_window; }
    // The middle of the window in root coordinates.
    int centerX() const { return m_x + m_width / 2; }
    int centerY() const { return m_y + m_height / 2; }

    int drops() const { return m_drops.load(); }
    bool finishedSent() const { return m_finishedSent.load(); }
    bool sawDirectSaveType() const { return m_sawDirectSave.load(); }
    // The name the source proposed, the URI written back and the source's
    // answer to the conversion ("S", "E" or empty when none came).
    std::string proposedName() const;
    std::string writtenUri() const;
    std::string sourceAnswer() const;

private:
    void run();

    std::string m_folder;
    int m_x, m_y, m_width, m_height;
    Mode m_mode;
    std::string m_answerOverride;
    void* m_display = nullptr;
    unsigned long m_window = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_drops{0};
    std::atomic<bool> m_finishedSent{false};
    std::atomic<bool> m_sawDirectSave{false};
    mutable std::mutex m_mutex;
    std::string m_proposedName, m_writtenUri, m_sourceAnswer;
};

} // namespace vqtest
