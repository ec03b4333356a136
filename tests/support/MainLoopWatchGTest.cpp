// The main-loop watch in a GoogleTest program: a turn over the limit is
// written to the test's output with the test that ran it, or, with
// VQ_MAIN_LOOP_WATCH=fail, fails that test at once. The turns the watch
// found on its first runs are being moved off the main thread; failing
// becomes the default once none is left.
#include "MainLoopWatch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vqtest {

void installMainLoopWatchListener()
{
    const bool fail = qgetenv("VQ_MAIN_LOOP_WATCH") == "fail";
    setMainLoopStallHandler([fail](const QString& line, bool declared) {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        if (declared) {
            std::fprintf(stderr, "[main loop watch, declared start-up] %s\n", qPrintable(line));
        } else if (!test) {
            std::fprintf(stderr, "[main loop watch, between tests] %s\n", qPrintable(line));
        } else if (fail) {
            ADD_FAILURE() << line.toStdString();
        } else {
            std::fprintf(stderr, "[main loop watch] %s.%s: %s\n", test->test_suite_name(), test->name(),
                         qPrintable(line));
        }
    });
}

} // namespace vqtest
