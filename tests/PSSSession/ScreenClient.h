// A stream client for session tests that is up at once with the phone's
// screen size, so a session starts without a video stream.
#pragma once

#include "PSSClient/PSSClientOperator.h"

#include <QSizeF>

namespace psstest {

class ScreenClient : public PSSClientOperator {
public:
    explicit ScreenClient(ConnectionInfo::Ptr info) : PSSClientOperator(std::move(info)) {}
    ~ScreenClient() override { stop(); }

protected:
    void exeStart() override
    {
        setScreenSize(QSizeF(1080, 1920));
        didStart();
    }
};

} // namespace psstest
