#pragma once

#include "platform/vision/text_recognizer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// Text recognition with Tesseract 5. A language set ("chi_sim+eng") is read
// by a few engines side by side; the sets used last stay loaded (one by
// default: the language in use stays warm while memory stays bounded when
// the user goes through many languages), and a set pushed out is freed as
// soon as no recognition uses it. Every set goes once no recognition has run
// for a while (`releaseAfter`): a set of four engines holds some 70 MiB
// (English) to 270 MiB (Chinese and English) that a user who translated one
// screen an hour ago should not keep paying for, while one going through a
// hot key's rounds keeps it warm. A set can be loaded ahead of the
// recognition that needs it (prepare()); a recognition asking for a set
// that is loading waits for that load. Each engine runs one job at a time. A
// recognition finds the text lines once, then reads the lines in parallel,
// each engine of the set taking its share, on 8-bit grey pixels.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // Loading a set again costs the next recognition some 0.4 s (English)
    // to 1.5 s (Chinese and English) more unless it was loaded ahead (while
    // the user chooses a region): a user translating screen after screen
    // keeps it, and the memory comes back soon after a single use.
    static constexpr std::chrono::milliseconds kReleaseAfter{20000};

    // `dataPath`: the folder of the ".traineddata" files; empty: TESSDATA_PREFIX
    // when set, else the system's folder. `enginesPerSet`: 0 picks one per
    // core, at most four (an engine of Chinese and English holds about 60 MB).
    // `keptSets`: how many language sets stay loaded, at least one.
    // `releaseAfter`: how long the sets stay loaded after the last
    // recognition ended; zero or less keeps them until releaseEngines().
    explicit TesseractTextRecognizer(QString dataPath = {}, int enginesPerSet = 0, int keptSets = 1,
                                     std::chrono::milliseconds releaseAfter = kReleaseAfter);
    ~TesseractTextRecognizer() override;

    TextRecognitionResult recognize(const QImage& image, const TextRecognitionRequest& request) override;
    // Loads the request's set (or marks it used when it is loaded); its rest
    // starts when the load ends, as after a recognition.
    void prepare(const TextRecognitionRequest& request) override;

    // Tesseract's language of a locale identifier ("zh-Hans" -> "chi_sim");
    // empty when there is none.
    static QString tesseractLanguage(const QString& locale);
    // The set a request reads: its languages, plus English for any other
    // source ("chi_sim+eng"); English alone when no language is known.
    static QString languageSet(const TextRecognitionRequest& request);
    // The Debian package that installs a language's data ("jpn" ->
    // "tesseract-ocr-jpn").
    static QString dataPackage(const QString& language);

    // The language sets loaded now, the one used last first.
    QStringList loadedSets();
    // Recognitions and loads under way now.
    int inUse();
    // Called on the loading thread as a set starts loading, before its
    // engines read their data (tests hold a load there); not while a
    // recognition or a load runs.
    void setLoadStarts(std::function<void(const QString& set)> hook) { loadStarts_ = std::move(hook); }
    int enginesPerSet() const { return enginesPerSet_; }
    // Frees every engine of every recogniser (at exit, before Tesseract's
    // own shared data goes); a later recognition loads its set again.
    static void releaseAllEngines();
    void releaseEngines();
    // Told, on the thread that freed them, each time a set's engines are
    // freed: what they held goes back to the system as the program decides
    // (at the user's rest), not at once, when a give-back would hold the
    // allocator's locks while the user may be at work.
    static void setEnginesFreed(std::function<void()> hook);

    QString dataPath() const { return dataPath_; }

private:
    struct Engine;
    struct EngineSet;
    // Counts a use (a recognition or a load) and gives the set loaded,
    // joining its load when one runs or loading it here; every take() is
    // ended by a release().
    std::shared_ptr<EngineSet> take(const QString& set);
    void release();
    // A use's end however it ends (by a return or by an exception): the
    // sets' rest starts then.
    struct UseEnds {
        TesseractTextRecognizer* self;
        ~UseEnds() { self->release(); }
    };
    std::shared_ptr<EngineSet> load(const QString& set);
    // The answer for a set whose data is not installed (kept: the data does
    // not appear while the program runs).
    std::optional<TextRecognitionResult> missingData(const QString& set);

    // Frees the sets once no recognition has run for releaseAfter_.
    void releaseWhenUnused();

    QString dataPath_;
    int enginesPerSet_;
    int keptSets_;
    std::chrono::milliseconds releaseAfter_;
    std::mutex mutex_;
    // Recognitions and loads under way now, and when the last one ended.
    int running_ = 0;
    std::chrono::steady_clock::time_point lastEnded_;
    // Started with the first set loaded; told of every recognition's and
    // load's end and of the recogniser's end.
    std::thread releaser_;
    std::condition_variable releaserWake_;
    bool ending_ = false;
    // Loaded sets, the one used last first; at most keptSets_.
    std::list<std::pair<QString, std::shared_ptr<EngineSet>>> sets_;
    // Sets loading now, for a recognition that asks meanwhile to wait on.
    std::map<QString, std::shared_future<std::shared_ptr<EngineSet>>> loading_;
    std::function<void(const QString&)> loadStarts_;
    // Sets whose data is missing: their error, kept (the data does not
    // appear while the program runs).
    std::map<QString, TextRecognitionResult> failed_;
};

}  // namespace platform
