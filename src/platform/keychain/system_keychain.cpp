#include "platform/keychain/system_keychain.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace platform {

namespace {

const QString kWaiting = QStringLiteral("The keychain is locked and waits for its password");
const QString kNoAnswer = QStringLiteral("The keychain did not answer in time (is it locked?)");

} // namespace

SystemKeychain::SystemKeychain(QString service, std::chrono::milliseconds bound)
    : m_service(std::move(service)), m_bound(bound) {}

bool SystemKeychain::runToEnd(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never fall back to a clear-text file
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(m_bound);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (finished)
        return true;
    // The backend still holds the job (its callbacks name it), so it may not be
    // deleted here: it goes when it ends, whatever the prompt's answer.
    QObject::disconnect(job, &QKeychain::Job::finished, &loop, nullptr);
    job->setAutoDelete(true);
    m_waiting = job;
    return false;
}

Keychain::ReadResult SystemKeychain::read(const QString& key) {
    if (isWaiting())
        return {Status::unavailable, {}, kWaiting};
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (!runToEnd(job))
        return {Status::unavailable, {}, kNoAnswer};
    const std::unique_ptr<QKeychain::Job> done(job);
    switch (job->error()) {
    case QKeychain::NoError:
        return {Status::ok, job->textData(), {}};
    case QKeychain::EntryNotFound:
        return {Status::notFound, {}, {}};
    default:
        return {Status::unavailable, {}, job->errorString()};
    }
}

QString SystemKeychain::write(const QString& key, const QString& value) {
    if (isWaiting())
        return kWaiting;
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    if (!runToEnd(job))
        return kNoAnswer;
    const std::unique_ptr<QKeychain::Job> done(job);
    return job->error() == QKeychain::NoError ? QString() : job->errorString();
}

QString SystemKeychain::remove(const QString& key) {
    if (isWaiting())
        return kWaiting;
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    if (!runToEnd(job))
        return kNoAnswer;
    const std::unique_ptr<QKeychain::Job> done(job);
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
        return {};
    return job->errorString();
}

} // namespace platform
