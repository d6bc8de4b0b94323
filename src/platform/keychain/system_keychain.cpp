#include "platform/keychain/system_keychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// Runs a job to its end. The job must not delete itself: its result is read after.
void runToEnd(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never fall back to a clear-text file
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    job.start();
    // The Secret Service answers the job later, through the job: it must not
    // go away first, even when a quit of the program ends every event loop
    // early (the quit's deadline still ends a keychain that never answers).
    constexpr auto flags = QEventLoop::ExcludeUserInputEvents;
    while (!finished) {
        loop.exec(flags);
        if (!finished) QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

SystemKeychain::SystemKeychain(QString service) : m_service(std::move(service)) {}

Keychain::ReadResult SystemKeychain::read(const QString& key) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    runToEnd(job);
    switch (job.error()) {
    case QKeychain::NoError:
        return {Status::ok, job.textData(), {}};
    case QKeychain::EntryNotFound:
        return {Status::notFound, {}, {}};
    default:
        return {Status::unavailable, {}, job.errorString()};
    }
}

QString SystemKeychain::write(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    runToEnd(job);
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

QString SystemKeychain::remove(const QString& key) {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    runToEnd(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return {};
    return job.errorString();
}

} // namespace platform
