// The main-loop watch in a GoogleTest program: a turn over the limit fails
// the test that ran it, at once; with VQ_MAIN_LOOP_WATCH=report it is only
// written to the test's output.
#include "MainLoopWatch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vqtest {

void installMainLoopWatchListener()
{
    const bool fail = qgetenv("VQ_MAIN_LOOP_WATCH") != "report";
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
