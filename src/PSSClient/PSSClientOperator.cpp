// Stream client base.
#include "PSSClient/PSSClientOperator.h"

#include "PSSClient/PSSClientLog.h"

const QString PSSClientOperatorErrorDomain = QStringLiteral("PSSClientOperatorErrorDomain");

PSSClientOperator::PSSClientOperator(ConnectionInfo::Ptr connectionInfo)
    : m_connectionInfo(std::move(connectionInfo))
{
}

QSizeF PSSClientOperator::screenSize() const
{
    std::lock_guard lock(m_sizeMutex);
    return m_screenSize;
}

void PSSClientOperator::setScreenSize(QSizeF size)
{
    std::lock_guard lock(m_sizeMutex);
    m_screenSize = size;
}

platform::ErrorPtr PSSClientOperator::connectionError()
{
    return platform::makeError(PSSClientOperatorErrorDomain, 1, QStringLiteral("RTSP connection error occurred."));
}

void PSSClientOperator::exeStart()
{
    PSS_LOG(QStringLiteral("==>"));
}
