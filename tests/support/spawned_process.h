#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace testsupport {

// A helper program the audio tests start (pactl, pacat). Qt's
// QProcess starts its child as a vfork-style clone that runs Qt's setup code in
// the parent's memory before exec; ThreadSanitizer keeps its per-thread state in
// that memory, so the child's calls change the parent's, and the parent's later
// locks go unseen (every access under a mutex then reads as a race). posix_spawn
// runs nothing but the C library in the child, so tests that run under
// ThreadSanitizer start their helpers here.
class SpawnedProcess {
public:
    // Starts the program found on PATH. Its standard input is the file at
    // inputPath (empty: /dev/null); its standard output is kept for
    // readAllStandardOutput(), its standard error goes where the test's goes.
    SpawnedProcess(const QString& program, const QStringList& arguments, const QString& inputPath = {});
    // One that never started: its wait fails, so the test fails rather than
    // reaching for a process that is not there.
    SpawnedProcess() = default;
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // Waits up to ms for the program to end; false when it has not. Its output
    // is read meanwhile, so a program that writes much never blocks on it.
    bool waitForFinished(int ms);
    QByteArray readAllStandardOutput();

private:
    void readAvailable();

    pid_t pid_ = -1;
    int output_ = -1;
    bool ended_ = false;
    QByteArray out_;
};

}  // namespace testsupport
