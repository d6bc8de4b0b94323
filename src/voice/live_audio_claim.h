#pragma once

#include <QString>

// The live pages (floating subtitles, headphones translation, speech
// recognition, meeting, AI interview) share one speech engine, one frame
// handler, one audio route, one session recording and one session clock. Only
// one of them may run at a time: a page takes the claim before its start
// touches any of these, and a stop that does not hold the claim leaves them
// alone. Main thread only.
class LiveAudioClaim {
public:
    static LiveAudioClaim& shared();

    // Takes the claim for `holder` (a page's own name). True when it was free
    // or `holder` has it already; false while another page holds it.
    bool tryClaim(const QString& holder);
    // Gives the claim back; does nothing unless `holder` has it.
    void release(const QString& holder);

    bool isHeldBy(const QString& holder) const;
    bool isFree() const { return holder_.isEmpty(); }
    // The page that holds the claim, empty when free.
    QString holder() const { return holder_; }

    // The toast a page shows when its start is refused.
    static QString busyMessage();

private:
    QString holder_;
};
