// The harness's own judgement of a program's end: a sanitizer runtime that
// fails in its leak check at the exit is named, not taken for the program's
// failure; any report of the program's own still fails it.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace programtest;

namespace {

TEST(HarnessTest, LeakCheckFailureAtExitIsNamedNotTheProgramsFailure)
{
    const char* tracerDied = "==41==Tracer caught signal 11: addr=0x0 pc=0x1 sp=0x2\n"
                             "==40==LeakSanitizer has encountered a fatal error.\n";
    const struct {
        const char* what;
        QByteArray stderrAtExit;
        int exitCode;
        int judged;
        bool named;
    } cases[] = {
        {"the tracer died", tracerDied, 1, 0, true},
        {"leaks found, then the tracer died", QByteArray("==40==ERROR: LeakSanitizer: detected memory leaks\n") + tracerDied, 1, 1,
         false},
        {"a use after free", "==40==ERROR: AddressSanitizer: heap-use-after-free\n", 1, 1, false},
        {"an exit of the program's own", "", 3, 3, false},
        {"a clean exit", "", 0, 0, false},
    };
    QTemporaryDir dir;
    Desktop desktop; // never started: the stand-in shows no window
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = dir.filePath(QStringLiteral("at-exit.txt"));
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.stderrAtExit) == c.stderrAtExit.size());
        file.close();
        // A stand-in for the program that writes its runtime's lines at SIGTERM.
        const QString script = dir.filePath(QStringLiteral("program.sh"));
        QFile program(script);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(QStringLiteral("#!/bin/sh\ntrap 'cat \"%1\" >&2; exit %2' TERM\nwhile :; do sleep 0.05; done\n")
                          .arg(text)
                          .arg(c.exitCode)
                          .toUtf8());
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Program stand(desktop);
        stand.setExecutable(script);
        stand.start();
        ASSERT_TRUE(waitFor([&] { return stand.running(); }, 10000));
        waitFor([] { return false; }, 300); // the trap set
        EXPECT_EQ(stand.terminate(10000), c.judged);
        EXPECT_EQ(stand.leakCheckFailedAtExit(), c.named);
    }
}

} // namespace
