// Keeps the desktop's clipboard and the phone's in step: reports changes the
// user makes (polled once a second while a phone is connected) and writes the
// phone's text without reporting that write back.
#pragma once

#include "common/ZROperator.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class PasteboardManager;

class PasteboardManagerDelegate {
public:
    virtual ~PasteboardManagerDelegate() = default;
    virtual void pasteboardManagerDidChangeContent(PasteboardManager* manager) {}
};

class PasteboardManager : public ZROperator {
    Q_OBJECT
public:
    static std::shared_ptr<PasteboardManager> sharedInstance();

    PasteboardManager();
    ~PasteboardManager() override;

    void addDelegate(PasteboardManagerDelegate* delegate);
    void removeDelegate(PasteboardManagerDelegate* delegate);

    void writeText(const QString& text);
    std::optional<QString> text() const;

    // One check of the change count; the timer calls it every checkInterval.
    void checkForChanges();
    void setCheckInterval(int milliseconds) { m_checkIntervalMs = milliseconds; }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    std::vector<PasteboardManagerDelegate*> m_delegates;
    std::unique_ptr<QTimer> m_monitoringTimer;
    long long m_changeCount = 0;
    int m_checkIntervalMs = 1000;
};
