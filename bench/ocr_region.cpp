// Recognition of a screen region: a 1280 x 720 picture of 20 Chinese and
// English lines, read warm in process (engines loaded once and kept) and by
// the `tesseract` command on the same PNG (-l chi_sim+eng), which loads its
// data on every run, with OpenMP's default threads (one a core) and with one
// (OMP_THREAD_LIMIT=1). Before timing, the program checks that the warm path
// reads at least as many lines right as the command does.
#include "platform/vision/tesseract_text_recognizer.h"

#include "ocr_region_picture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using bench::renderRegion;
using bench::sourceLines;

double similarity(QString want, QString got) {
    want.remove(QLatin1Char(' '));
    got.remove(QLatin1Char(' '));
    std::vector<std::vector<int>> t(want.size() + 1, std::vector<int>(got.size() + 1, 0));
    for (qsizetype i = 1; i <= want.size(); ++i)
        for (qsizetype j = 1; j <= got.size(); ++j)
            t[i][j] = want[i - 1] == got[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return want.isEmpty() ? 1.0 : double(t[want.size()][got.size()]) / want.size();
}

// Lines of the source read right (90 % of their characters in order) by any
// line of the answer.
int linesRight(const QStringList& read) {
    int right = 0;
    for (const QString& want : sourceLines()) {
        for (const QString& got : read) {
            if (similarity(want, got) >= 0.9) {
                ++right;
                break;
            }
        }
    }
    return right;
}

struct Fixture {
    QTemporaryDir dir;
    QString png;
    QImage image;
    platform::TesseractTextRecognizer recognizer;
    platform::TextRecognitionRequest request{{QStringLiteral("zh-Hans")}, true};

    Fixture() {
        image = renderRegion();
        png = dir.filePath(QStringLiteral("region.png"));
        image.save(png);
    }
    QStringList readInProcess() {
        QStringList out;
        for (const auto& line : recognizer.recognize(image, request).lines) out.append(line.text);
        return out;
    }
    // The command's lines, or why it gave none: a run stopped at the time
    // limit, ended by a signal or with an error, or that read nothing, is no
    // measurement.
    struct CommandRead {
        QStringList lines;
        QString failure;
    };
    // `threads`: OpenMP's threads for the command (0: its default, one a
    // core, which spin while they wait for one another).
    CommandRead readWithCommand(int threads = 0) {
        QProcess process;
        if (threads > 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QString::number(threads));
            process.setProcessEnvironment(env);
        }
        process.start(QStringLiteral("tesseract"), {png, QStringLiteral("stdout"), QStringLiteral("-l"),
                                                    QStringLiteral("chi_sim+eng")});
        CommandRead read;
        if (!process.waitForFinished(kCommandLimitMs)) {
            process.kill();
            process.waitForFinished();
            read.failure = QStringLiteral("the tesseract command did not finish within %1 s").arg(kCommandLimitMs / 1000);
            return read;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            read.failure = QStringLiteral("the tesseract command failed (exit code %1): %2")
                               .arg(process.exitCode())
                               .arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
            return read;
        }
        read.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (read.lines.isEmpty())
            read.failure = QStringLiteral("the tesseract command read nothing");
        return read;
    }
    static constexpr int kCommandLimitMs = 60000;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_WarmInProcess(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        const auto result = f.recognizer.recognize(f.image, f.request);
        if (result.lines.empty()) {
            state.SkipWithError("the in-process recognition read nothing");
            break;
        }
    }
}
BENCHMARK(BM_WarmInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Argument: OpenMP's threads (0: the command's default).
void BM_TesseractCommand(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        const auto read = f.readWithCommand(int(state.range(0)));
        if (!read.failure.isEmpty()) {
            state.SkipWithError(read.failure.toUtf8().constData());
            break;
        }
    }
}
BENCHMARK(BM_TesseractCommand)
    ->ArgName("omp_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()) {
        std::fprintf(stderr, "ocr_region: the tesseract command is missing (package tesseract-ocr)\n");
        return 1;
    }
    auto& f = fixture();
    const int warm = linesRight(f.readInProcess());  // also loads the engines
    // The lines the command reads are the same whatever its threads: with
    // one, it finishes on a loaded machine where its default spins past the
    // time limit (that case then fails on its own and the others still run).
    const auto read = f.readWithCommand(1);
    if (!read.failure.isEmpty()) {
        std::fprintf(stderr, "ocr_region: %s\n", read.failure.toUtf8().constData());
        return 1;
    }
    const int command = linesRight(read.lines);
    std::printf("lines read right of %lld: in process %d, tesseract command %d\n",
                static_cast<long long>(sourceLines().size()), warm, command);
    if (warm < command || warm == 0) {
        std::fprintf(stderr, "ocr_region: the in-process path reads fewer lines right than the command, or none\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
