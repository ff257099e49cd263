// OwnProgram: runs a test in a fresh copy of its test program, for a test that leaves the
// program changed for good: the app's close (after which no process of the app's starts),
// a signal handler set once.
//
//   TEST(Close, EndsEverything) {
//       if (!tolvik::test::inProgramOfItsOwn()) return; // the copy's outcome is reported here
//       ...                                            // runs in the copy
//   }
//
// In the copy the test runs alone and once, whatever gtest's variables in the environment
// ask of the run (repeats, shards, a filter); the test that started it passes only when the
// copy's report says that this one test ran and passed. Its failures are reported there,
// with everything the copy printed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvik::test {

// What a program run again printed, and whether it ended with 0.
struct AgainRun {
    bool passed = false;
    QByteArray output;
};

// Runs `command` (this program again, or a command that runs it) with `variable` set to
// `value` and none of gtest's own variables, and waits for its end.
AgainRun runThisProgram(const QStringList& command, const char* variable, const QString& value = QStringLiteral("1"));

// The command that runs the test `name` ("Suite.Test") of this program alone.
QStringList thisTestAlone(const QString& name);

// True in a fresh copy of this program started for the current test, where the test goes
// on. Elsewhere it runs the current test alone in such a copy, reports a failure of the copy
// as a failure of this test, and returns false: the test then returns at once.
[[nodiscard]] bool inProgramOfItsOwn();

} // namespace tolvik::test
