// Created on first use; its one thread stays for the life of the process.
#include "settings/NotiSharedOperationQueue.h"

QThreadPool& NotiSharedOperationQueue()
{
    static QThreadPool* queue = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        pool->setObjectName(QStringLiteral("NotiSharedOperationQueue"));
        return pool;
    }();
    return *queue;
}
