#pragma once

#include "voice/locked_closure.h"

#include <QString>

#include <functional>
#include <mutex>

// One answer request of the interview and the answer received so far. The
// window and the answer's client share it: the client appends and reports on
// the stream queue while the main thread sets the closures and reads the text.
class StreamModel {
public:
    using UpdateClosure = std::function<void(const QString& wholeText)>;
    using CompleteClosure = std::function<void(int id, const QString& wholeText)>;

    StreamModel(int id, int type, QString txt, QString role, QString original_language, QString trans_language)
        : id(id), type(type), txt(std::move(txt)), role(std::move(role)),
          original_language(std::move(original_language)), trans_language(std::move(trans_language)) {}

    const int id;
    const int type;
    const QString txt;
    const QString role;
    const QString original_language;
    const QString trans_language;

    QString responseText() const {
        std::lock_guard lock(mutex_);
        return responseText_;
    }
    // Appends a piece and returns the whole text.
    QString appendResponse(const QString& piece) {
        std::lock_guard lock(mutex_);
        responseText_ += piece;
        return responseText_;
    }

    void setOnUpdate(UpdateClosure closure) { onUpdate_.set(std::move(closure)); }
    UpdateClosure onUpdate() const { return onUpdate_.get(); }
    void setDidComplete(CompleteClosure closure) { didComplete_.set(std::move(closure)); }
    CompleteClosure didComplete() const { return didComplete_.get(); }

private:
    mutable std::mutex mutex_;
    QString responseText_;
    LockedClosure<UpdateClosure> onUpdate_;
    LockedClosure<CompleteClosure> didComplete_;
};
