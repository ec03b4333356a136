// The process-wide queue for notification icon and album-art work: one
// thread, jobs run one at a time in the order queued.
#pragma once

#include <QThreadPool>

QThreadPool& NotiSharedOperationQueue();
