// Turns SIGTERM and SIGINT into a quit request on the main thread, through a
// self-pipe, so the quit protocol runs as if a quit item had been chosen.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one watcher per process.
    explicit QuitSignalWatcher(QObject* parent = nullptr);
    ~QuitSignalWatcher() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
