#pragma once

#include "platform/vision/text_recognizer.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

// Text recognition with Tesseract 5. Engines are made once per language set
// and kept for the life of the recogniser; each engine runs one job at a
// time. A recognition finds the text lines once, then reads the lines in
// parallel, each engine of the set taking its share, on 8-bit grey pixels.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // `dataPath`: the folder of the ".traineddata" files; empty: TESSDATA_PREFIX
    // when set, else the system's folder. `enginesPerSet`: 0 picks one per
    // core, at most six (each engine of Chinese and English holds about 60 MB).
    explicit TesseractTextRecognizer(QString dataPath = {}, int enginesPerSet = 0);
    ~TesseractTextRecognizer() override;

    TextRecognitionResult recognize(const QImage& image, const TextRecognitionRequest& request) override;

    // Tesseract's language of a locale identifier ("zh-Hans" -> "chi_sim");
    // empty when there is none.
    static QString tesseractLanguage(const QString& locale);
    // The set a request reads: its languages, plus English for any other
    // source ("chi_sim+eng"); English alone when no language is known.
    static QString languageSet(const TextRecognitionRequest& request);

    QString dataPath() const { return dataPath_; }

private:
    struct Engine;
    struct EngineSet;
    std::shared_ptr<EngineSet> engines(const QString& set);

    QString dataPath_;
    int enginesPerSet_;
    std::mutex mutex_;
    std::map<QString, std::shared_ptr<EngineSet>> sets_;
};

}  // namespace platform
