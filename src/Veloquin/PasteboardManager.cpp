#include "Veloquin/PasteboardManager.h"

#include "platform/Pasteboard.h"

#include <algorithm>
#include <mutex>

std::shared_ptr<PasteboardManager> PasteboardManager::sharedInstance()
{
    static std::once_flag once;
    static std::shared_ptr<PasteboardManager> instance;
    std::call_once(once, [] { instance = std::make_shared<PasteboardManager>(); });
    return instance;
}

PasteboardManager::PasteboardManager() = default;

PasteboardManager::~PasteboardManager() { stop(); }

void PasteboardManager::addDelegate(PasteboardManagerDelegate* delegate)
{
    if (std::find(m_delegates.begin(), m_delegates.end(), delegate) == m_delegates.end())
        m_delegates.push_back(delegate);
}

void PasteboardManager::removeDelegate(PasteboardManagerDelegate* delegate)
{
    std::erase(m_delegates, delegate);
}

void PasteboardManager::writeText(const QString& text)
{
    // The stored count includes this write, so the next check stays quiet.
    m_changeCount = platform::Pasteboard::general().writeText(text);
}

std::optional<QString> PasteboardManager::text() const { return platform::Pasteboard::general().text(); }

void PasteboardManager::exeStart()
{
    m_monitoringTimer = std::make_unique<QTimer>();
    m_monitoringTimer->setInterval(m_checkIntervalMs);
    connect(m_monitoringTimer.get(), &QTimer::timeout, this, &PasteboardManager::checkForChanges);
    // What was copied while no phone was connected is not reported.
    m_changeCount = platform::Pasteboard::general().changeCount();
    m_monitoringTimer->start();
    ZROperator::exeStart();
}

void PasteboardManager::exeStop() { m_monitoringTimer.reset(); }

void PasteboardManager::checkForChanges()
{
    const long long count = platform::Pasteboard::general().changeCount();
    if (count == m_changeCount)
        return;
    m_changeCount = count;
    // A delegate may remove itself while being told.
    const auto delegates = m_delegates;
    for (auto* delegate : delegates) {
        if (std::find(m_delegates.begin(), m_delegates.end(), delegate) != m_delegates.end())
            delegate->pasteboardManagerDidChangeContent(this);
    }
}
