#include "platform/vision/tesseract_text_recognizer.h"

#include <QFileInfo>
#include <QRect>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>


#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace platform {

namespace {

constexpr int kMinLineSide = 6;  // pixels
// Words of one row further apart than this many row heights are text side
// by side (columns, the cells of a table), read as lines of their own.
constexpr double kColumnGap = 2.0;
constexpr const char* kSystemDataPath = "/usr/share/tesseract-ocr/5/tessdata";

struct LanguageEntry {
    const char* prefix;  // locale, or its language part
    const char* language;
};

// Longest prefixes first: "zh-Hant" before "zh".
constexpr LanguageEntry kLanguages[] = {
    {"zh-Hant", "chi_tra"}, {"yue-Hant", "chi_tra"}, {"zh-TW", "chi_tra"}, {"zh-HK", "chi_tra"},
    {"zh-Hans", "chi_sim"}, {"yue-Hans", "chi_sim"}, {"zh-CN", "chi_sim"}, {"zh", "chi_sim"},
    {"yue", "chi_sim"},     {"en", "eng"},           {"ja", "jpn"},       {"ko", "kor"},
    {"fr", "fra"},          {"it", "ita"},           {"de", "deu"},       {"es", "spa"},
    {"pt", "por"},          {"ru", "rus"},           {"uk", "ukr"},
};

// Scripts written without spaces between words: Chinese and Japanese (Han,
// kana, their punctuation and full-width forms). Korean writes a space
// between words, so Hangul is not among them.
bool writtenWithoutSpaces(QChar c) {
    const ushort u = c.unicode();
    if ((u >= 0x3130 && u <= 0x318F) || (u >= 0xAC00 && u <= 0xD7AF)) return false;  // Hangul
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// Tesseract spaces out Chinese and Japanese characters; a screen shows them
// without spaces. Spaces between words of other scripts, Korean among them,
// stay.
QString tidy(QString text) {
    text = text.trimmed();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') && !out.isEmpty() && writtenWithoutSpaces(out.back())) {
            qsizetype j = i;
            while (j < text.size() && text.at(j) == QLatin1Char(' ')) ++j;
            if (j < text.size() && writtenWithoutSpaces(text.at(j))) {
                i = j - 1;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// The engines of a set already run side by side: Tesseract's own threads on
// top of them would only compete for the same cores. Its parallel regions ask
// for a fixed number of threads, so they are made inactive instead (Tesseract
// is this program's only user of OpenMP).
void singleThreadedEngine() { omp_set_max_active_levels(0); }

struct LineBox {
    int x = 0, y = 0, w = 0, h = 0;  // pixels, top-left origin
};

// The layout analysis may cut one line into pieces (Chinese and Japanese
// lines without spaces most of all), find a piece inside a line it found
// already, or give a box over several lines beside the lines themselves.
// Boxes over several rows go, and pieces on the same row that touch or nearly
// touch are one line, read once: a piece read on its own would be translated
// on its own.
std::vector<LineBox> mergeLineBoxes(std::vector<LineBox> boxes) {
    auto inside = [](const LineBox& inner, const LineBox& outer) {
        const int w = std::min(inner.x + inner.w, outer.x + outer.w) - std::max(inner.x, outer.x);
        const int h = std::min(inner.y + inner.h, outer.y + outer.h) - std::max(inner.y, outer.y);
        return w > 0 && h > 0 && double(w) * h >= 0.8 * double(inner.w) * inner.h;
    };
    std::vector<LineBox> rows;
    for (size_t i = 0; i < boxes.size(); ++i) {
        std::vector<const LineBox*> held;
        for (size_t j = 0; j < boxes.size(); ++j)
            if (j != i && inside(boxes[j], boxes[i])) held.push_back(&boxes[j]);
        bool severalRows = false;
        for (size_t a = 0; a < held.size() && !severalRows; ++a)
            for (size_t b = a + 1; b < held.size() && !severalRows; ++b)
                severalRows = held[a]->y + held[a]->h <= held[b]->y || held[b]->y + held[b]->h <= held[a]->y;
        if (!severalRows) rows.push_back(boxes[i]);
    }
    boxes = std::move(rows);
    auto sameLine = [](const LineBox& a, const LineBox& b) {
        // Parts of a character may come as boxes of their own, smaller than
        // the line but within its height.
        if (std::max(a.h, b.h) > 3 * std::min(a.h, b.h)) return false;
        const int overlap = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        if (overlap < 0.6 * std::min(a.h, b.h)) return false;
        const int gap = std::max(a.x, b.x) - std::min(a.x + a.w, b.x + b.w);
        return gap <= std::max(a.h, b.h);
    };
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (!sameLine(boxes[i], boxes[j])) continue;
                const LineBox& a = boxes[i];
                const LineBox& b = boxes[j];
                const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
                const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
                boxes[i] = {x0, y0, x1 - x0, y1 - y0};
                boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                merged = true;
                break;
            }
        }
    }
    // Top to bottom, then left to right.
    std::sort(boxes.begin(), boxes.end(),
              [](const LineBox& a, const LineBox& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return boxes;
}

// A line's box with `pad` pixels round it, cut out of the 8-bit grey
// picture. Where the box comes within `pad` of the picture's edge (letters
// touching the edge of a region drawn tight round them), the missing margin
// is the line's background, its most common grey: the engine reads a line
// best with some room round its letters, as it would have had on screen.
QImage lineImage(const QImage& grey, const LineBox& box, int pad) {
    const QRect wanted(box.x - pad, box.y - pad, box.w + 2 * pad, box.h + 2 * pad);
    const QRect inside = wanted & grey.rect();
    if (inside == wanted) return grey.copy(wanted);
    QImage out(wanted.size(), QImage::Format_Grayscale8);
    if (inside.isEmpty()) {
        out.fill(255);
        return out;
    }
    std::array<int, 256> counts{};
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[row[x]];
    }
    const auto background = static_cast<uint>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    out.fill(background);
    const int dx = inside.left() - wanted.left(), dy = inside.top() - wanted.top();
    for (int y = 0; y < inside.height(); ++y)
        std::memcpy(out.scanLine(dy + y) + dx, grey.constScanLine(inside.top() + y) + inside.left(),
                    static_cast<size_t>(inside.width()));
    return out;
}

}  // namespace

struct TesseractTextRecognizer::Engine {
    std::mutex mutex;  // one job at a time
    tesseract::TessBaseAPI api;
};

namespace {

// Tesseract keeps part of its parameters in globals of the library, one for
// the whole process: an engine's Init writes those its data's configuration
// names, and the log file is one of them. Two Inits at once (the engines of a
// set, or the sets of a picture and a screen recognised at the same moment)
// would write them together: Inits take turns, whichever recogniser asks.
std::mutex& engineInitMutex() {
    static std::mutex mutex;
    return mutex;
}
bool logSilenced = false;  // under engineInitMutex()

std::mutex enginesFreedMutex;
std::function<void()>& enginesFreed() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void TesseractTextRecognizer::setEnginesFreed(std::function<void()> hook) {
    std::lock_guard lock(enginesFreedMutex);
    enginesFreed() = std::move(hook);
}

struct TesseractTextRecognizer::EngineSet {
    std::vector<std::unique_ptr<Engine>> engines;
    QString error;  // set when the set cannot be loaded

    ~EngineSet() {
        if (engines.empty()) return;
        engines.clear();
        // The engines' memory is to go back to the system, not only to the
        // allocator: a user going through languages one by one would
        // otherwise keep the high mark of every set.
        std::function<void()> hook;
        {
            std::lock_guard lock(enginesFreedMutex);
            hook = enginesFreed();
        }
        if (hook) hook();
    }
};

namespace {

// Every live recogniser, so that their engines can be freed at exit.
struct Registry {
    std::mutex mutex;
    std::set<TesseractTextRecognizer*> live;
};
Registry& registry() {
    static Registry* instance = new Registry();  // outlives every recogniser
    return *instance;
}

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath, int enginesPerSet, int keptSets,
                                                 std::chrono::milliseconds releaseAfter)
    : dataPath_(std::move(dataPath)),
      enginesPerSet_(enginesPerSet),
      keptSets_(std::max(1, keptSets)),
      releaseAfter_(releaseAfter) {
    if (dataPath_.isEmpty()) {
        const char* env = std::getenv("TESSDATA_PREFIX");
        dataPath_ = env && *env ? QString::fromLocal8Bit(env) : QString::fromLatin1(kSystemDataPath);
    }
    if (enginesPerSet_ <= 0)
        enginesPerSet_ = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    std::lock_guard lock(registry().mutex);
    registry().live.insert(this);
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    {
        std::lock_guard lock(registry().mutex);
        registry().live.erase(this);
    }
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    releaserWake_.notify_all();
    if (releaser_.joinable()) releaser_.join();
    releaseEngines();
}

void TesseractTextRecognizer::releaseWhenUnused() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (sets_.empty() || running_ > 0) {
            releaserWake_.wait(lock);
            continue;
        }
        const auto due = lastEnded_ + releaseAfter_;
        if (std::chrono::steady_clock::now() < due) {
            releaserWake_.wait_until(lock, due);
            continue;
        }
        std::list<std::pair<QString, std::shared_ptr<EngineSet>>> dropped;
        dropped.swap(sets_);
        lock.unlock();
        dropped.clear();  // freed outside the lock: a recognition may start meanwhile
        lock.lock();
    }
}

void TesseractTextRecognizer::releaseEngines() {
    std::list<std::pair<QString, std::shared_ptr<EngineSet>>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(sets_);
    }
    // Freed here, outside the lock (or by the last recognition using one).
}

void TesseractTextRecognizer::releaseAllEngines() {
    std::lock_guard lock(registry().mutex);
    for (TesseractTextRecognizer* recognizer : registry().live) recognizer->releaseEngines();
}

QStringList TesseractTextRecognizer::loadedSets() {
    std::lock_guard lock(mutex_);
    QStringList names;
    for (const auto& [name, set] : sets_) names.append(name);
    return names;
}

QString TesseractTextRecognizer::tesseractLanguage(const QString& locale) {
    for (const auto& entry : kLanguages) {
        const QString prefix = QString::fromLatin1(entry.prefix);
        if (locale.compare(prefix, Qt::CaseInsensitive) == 0 ||
            locale.startsWith(prefix + QLatin1Char('-'), Qt::CaseInsensitive) ||
            locale.startsWith(prefix + QLatin1Char('_'), Qt::CaseInsensitive))
            return QString::fromLatin1(entry.language);
    }
    return {};
}

QString TesseractTextRecognizer::languageSet(const TextRecognitionRequest& request) {
    QStringList languages;
    for (const QString& locale : request.recognitionLanguages) {
        const QString language = tesseractLanguage(locale);
        if (!language.isEmpty() && !languages.contains(language)) languages.append(language);
    }
    if (!languages.contains(QLatin1String("eng"))) languages.append(QStringLiteral("eng"));
    return languages.join(QLatin1Char('+'));
}

QString TesseractTextRecognizer::dataPackage(const QString& language) {
    // Debian names the packages with dashes: chi_sim -> tesseract-ocr-chi-sim.
    return QStringLiteral("tesseract-ocr-") + QString(language).replace(QLatin1Char('_'), QLatin1Char('-'));
}

int TesseractTextRecognizer::inUse() {
    std::lock_guard lock(mutex_);
    return running_;
}

std::shared_ptr<TesseractTextRecognizer::EngineSet> TesseractTextRecognizer::take(const QString& set) {
    std::unique_lock lock(mutex_);
    ++running_;
    for (auto it = sets_.begin(); it != sets_.end(); ++it) {
        if (it->first != set) continue;
        sets_.splice(sets_.begin(), sets_, it);  // used last
        return it->second;
    }
    if (auto it = loading_.find(set); it != loading_.end()) {
        // A load under way (asked ahead of this recognition, or by another
        // one) is waited for, not doubled.
        const auto underWay = it->second;
        lock.unlock();
        return underWay.get();
    }
    // Make room first, so that the old and the new set are not both held
    // (a set still in use goes when its recognition ends).
    std::list<std::pair<QString, std::shared_ptr<EngineSet>>> dropped;
    while (!sets_.empty() && static_cast<int>(sets_.size() + loading_.size()) >= keptSets_)
        dropped.splice(dropped.end(), sets_, std::prev(sets_.end()));
    std::promise<std::shared_ptr<EngineSet>> made;
    loading_.emplace(set, made.get_future().share());
    // Loaded outside the lock: a recognition of a set already loaded, or the
    // list of sets, does not wait a second for another set's load.
    lock.unlock();
    dropped.clear();
    std::shared_ptr<EngineSet> loaded;
    try {
        loaded = load(set);
    } catch (...) {  // no memory for an engine: those waiting hear it too, and the next one tries again
        lock.lock();
        loading_.erase(set);
        lock.unlock();
        made.set_exception(std::current_exception());
        throw;
    }
    lock.lock();
    loading_.erase(set);
    if (loaded->error.isEmpty()) {  // a set that failed is not kept: it may load another time
        sets_.emplace_front(set, loaded);
        while (static_cast<int>(sets_.size()) > keptSets_) dropped.splice(dropped.end(), sets_, std::prev(sets_.end()));
        if (releaseAfter_.count() > 0 && !releaser_.joinable())
            releaser_ = std::thread([this] { releaseWhenUnused(); });
    }
    lock.unlock();
    made.set_value(loaded);
    return loaded;
}

void TesseractTextRecognizer::release() {
    {
        std::lock_guard lock(mutex_);
        --running_;
        lastEnded_ = std::chrono::steady_clock::now();
    }
    releaserWake_.notify_all();
}

std::shared_ptr<TesseractTextRecognizer::EngineSet> TesseractTextRecognizer::load(const QString& set) {
    if (loadStarts_) loadStarts_(set);
    auto made = std::make_shared<EngineSet>();
    const QByteArray path = dataPath_.toLocal8Bit();
    const QByteArray languages = set.toLatin1();
    // The engines load one after another, each Init in its turn (see
    // engineInitMutex()): four Chinese and English engines take some 1.5 s
    // so, against 1.3 s side by side.
    for (int i = 0; i < enginesPerSet_; ++i) {
        auto engine = std::make_unique<Engine>();
        std::lock_guard initializing(engineInitMutex());
        if (engine->api.Init(path.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0) continue;
        // Set once, before any engine reads with it: a recognition running
        // meanwhile reads it too.
        if (!logSilenced) {
            engine->api.SetVariable("debug_file", "/dev/null");
            logSilenced = true;
        }
        made->engines.push_back(std::move(engine));
    }
    if (made->engines.empty()) {
        made->error = QStringLiteral("recognition data for \"%1\" cannot be loaded").arg(set);
        return made;
    }
    // Tesseract keeps data shared by its engines in statics of its own,
    // which go at exit before ours would: the engines must go first.
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(&TesseractTextRecognizer::releaseAllEngines); });
    return made;
}

std::optional<TextRecognitionResult> TesseractTextRecognizer::missingData(const QString& set) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = failed_.find(set); it != failed_.end()) return it->second;
    }
    for (const QString& language : set.split(QLatin1Char('+'))) {
        if (QFileInfo::exists(dataPath_ + QLatin1Char('/') + language + QLatin1String(".traineddata"))) continue;
        TextRecognitionResult result;
        result.error = QStringLiteral("recognition data for \"%1\" is not installed").arg(language);
        result.missingLanguage = language;
        result.missingPackage = dataPackage(language);
        std::lock_guard lock(mutex_);
        failed_.emplace(set, result);
        return result;
    }
    return std::nullopt;
}

void TesseractTextRecognizer::prepare(const TextRecognitionRequest& request) {
    const QString setName = languageSet(request);
    if (missingData(setName)) return;  // the recognition tells
    const UseEnds ends{this};
    take(setName);
}

TextRecognitionResult TesseractTextRecognizer::recognize(const QImage& image, const TextRecognitionRequest& request) {
    TextRecognitionResult result;
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        result.error = QStringLiteral("the image is empty");
        return result;
    }
    const QString setName = languageSet(request);
    if (auto missing = missingData(setName)) return *missing;
    const UseEnds ends{this};
    const auto set = take(setName);
    if (!set->error.isEmpty()) {
        result.error = set->error;
        return result;
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width(), height = grey.height();

    // Find the lines once: the rows of the picture taken as one block of
    // text. The page layout analysis is not used: it drops clear Korean text
    // (syllables stacked from separate strokes read to it as noise or
    // rules) and cuts Traditional Chinese into columns of vertical text,
    // while the rows of a block find the lines of every language read here.
    // Text side by side, as in columns or a table, shares a row: a row is
    // cut where its words are further apart than kColumnGap row heights.
    std::vector<LineBox> boxes;
    {
        singleThreadedEngine();
        Engine& engine = *set->engines.front();
        std::lock_guard lock(engine.mutex);
        engine.api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        engine.api.SetImage(grey.constBits(), width, height, 1, static_cast<int>(grey.bytesPerLine()));
        engine.api.SetSourceResolution(96);
        std::unique_ptr<tesseract::PageIterator> it(engine.api.AnalyseLayout());
        std::optional<LineBox> line;
        int rowHeight = 0;
        auto close = [&] {
            // Rules and specks a few pixels high are no text anyone reads.
            if (line && line->w >= kMinLineSide && line->h >= kMinLineSide) boxes.push_back(*line);
            line.reset();
        };
        if (it) {
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    close();
                    int rowLeft = 0, rowTop = 0, rowRight = 0, rowBottom = 0;
                    it->BoundingBox(tesseract::RIL_TEXTLINE, &rowLeft, &rowTop, &rowRight, &rowBottom);
                    rowHeight = rowBottom - rowTop;
                }
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
                if (line && left - (line->x + line->w) > kColumnGap * rowHeight) close();
                if (!line) {
                    line = LineBox{left, top, right - left, bottom - top};
                } else {
                    const int x0 = std::min(line->x, left), y0 = std::min(line->y, top);
                    const int x1 = std::max(line->x + line->w, right), y1 = std::max(line->y + line->h, bottom);
                    line = LineBox{x0, y0, x1 - x0, y1 - y0};
                }
            } while (it->Next(tesseract::RIL_WORD));
        }
        close();
        engine.api.Clear();
    }
    if (boxes.empty()) return result;
    boxes = mergeLineBoxes(std::move(boxes));

    // Read the lines, each engine taking the next line not yet taken. Each
    // line is read as a picture of its own, not as a rectangle of the whole:
    // a rectangle as wide as the picture (a line whose letters reach both
    // sides of a region drawn tight round it) is read by the engine from the
    // whole picture's rows, not the rectangle's, and comes out as noise.
    std::vector<RecognizedTextLine> lines(boxes.size());
    const size_t workers = std::min(set->engines.size(), boxes.size());
    std::atomic<size_t> next{0};
    auto read = [&](size_t worker) {
        singleThreadedEngine();
        Engine& engine = *set->engines[worker];
        std::lock_guard lock(engine.mutex);
        engine.api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        for (size_t i = next++; i < boxes.size(); i = next++) {
            const LineBox& b = boxes[i];
            const QImage cut = lineImage(grey, b, std::max(2, b.h / 6));
            engine.api.SetImage(cut.constBits(), cut.width(), cut.height(), 1, static_cast<int>(cut.bytesPerLine()));
            engine.api.SetSourceResolution(96);
            std::unique_ptr<char[]> text(engine.api.GetUTF8Text());
            RecognizedTextLine& line = lines[i];
            line.text = tidy(QString::fromUtf8(text ? text.get() : ""));
            line.confidence = std::clamp(engine.api.MeanTextConf() / 100.0, 0.0, 1.0);
            line.boundingBox = QRectF(double(b.x) / width, 1.0 - double(b.y + b.h) / height, double(b.w) / width,
                                      double(b.h) / height);
        }
        engine.api.Clear();
    };
    std::vector<std::future<void>> jobs;
    for (size_t worker = 1; worker < workers; ++worker) jobs.push_back(std::async(std::launch::async, read, worker));
    read(0);
    for (auto& job : jobs) job.get();

    for (auto& line : lines) {
        if (!line.text.isEmpty()) result.lines.push_back(std::move(line));
    }
    return result;
}

}  // namespace platform
