// The main-loop watch in a GoogleTest program: a turn over the limit fails the
// test that ran it, at once and with its line.
#include "MainLoopWatch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vqtest {

void installMainLoopWatchListener()
{
    setMainLoopStallHandler([](const QString& line, bool declared) {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        if (declared) {
            std::fprintf(stderr, "[main loop, declared start-up] %s\n", qPrintable(line));
        } else if (test) {
            ADD_FAILURE() << line.toStdString();
        } else {
            std::fprintf(stderr, "[main loop, between tests] %s\n", qPrintable(line));
        }
    });
}

} // namespace vqtest
