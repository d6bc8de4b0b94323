#include <QFontMetricsF>
#include "document/doc_translate_alert_view.h"
#include "document/doc_translate_res_view.h"
#include "document/document_job.h"
#include "document/document_translation_vc.h"
#include "feature_fixture.h"

#include "api/preference_keys.h"
#include "translation_kit/popup_kit.h"
#include "support/test_tls.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/pasteboard.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

using nlohmann::json;

namespace {

json languageRows(std::initializer_list<std::tuple<const char*, const char*, const char*>> rows) {
    json list = json::array();
    for (const auto& [name, original, translation] : rows)
        list.push_back({{"firstLetters", "X"}, {"name", name}, {"originalKey", original}, {"translationKey", translation}});
    return list;
}

LanguageListModel lang(const char* name, const char* original, const char* translation) {
    return LanguageListModel{QStringLiteral("X"), QString::fromUtf8(name), QString::fromUtf8(original),
                             QString::fromUtf8(translation)};
}

DocumentTranslationModel storedJob(const QString& id, const QString& status, const QString& link = {}) {
    DocumentTranslationModel job;
    job.title = job.fileName = QStringLiteral("report.docx");
    job.time = QStringLiteral("2026-12-12 10:00:00");
    job.form = QStringLiteral("英语");
    job.to = QStringLiteral("中文");
    job.status = status;
    job.orginPath = id;
    job.translatePath = link;
    return job;
}

}  // namespace

// ---- Result panel display rules

TEST(DocTranslateResView, DisplayTableByStatus) {
    struct Case {
        std::optional<QString> status;  // none: no stored job
        bool card, statusIcon, refresh, copy;
        QString text;
        ui::Color colour;
        QString anchor;  // "statusImg" or "res5Lab"
    };
    const ui::Color green = ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0);
    const ui::Color success = ui::Color::rgb(26 / 255.0, 176 / 255.0, 13 / 255.0);
    const ui::Color red = ui::Color::rgb(236 / 255.0, 39 / 255.0, 39 / 255.0);
    const ui::Color grey = ui::Color::rgb(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0);
    const Case cases[] = {
        {"0", true, true, true, false, "文件翻译中", green, "statusImg"},
        {"1", true, true, false, true, "文件翻译成功", success, "statusImg"},
        {"-1", true, false, false, false, "文件翻译失败", red, "res5Lab"},
        // Unknown status on a fresh panel: the initial text and the copy button stay.
        {"2", true, false, false, true, "文件翻译成功", grey, "res5Lab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status->toStdString());
        DocTranslateResView panel;
        panel.showDocument(storedJob("job-1", *c.status));
        EXPECT_EQ(!panel.bgView()->isHidden(), c.card);
        EXPECT_TRUE(panel.iconImg()->isHidden());
        EXPECT_TRUE(panel.tipLab()->isHidden());
        EXPECT_EQ(!panel.statusImg()->isHidden(), c.statusIcon);
        EXPECT_EQ(!panel.reflshImg()->isHidden(), c.refresh);
        EXPECT_EQ(!panel.sureLab()->isHidden(), c.copy);
        EXPECT_EQ(panel.resLab()->stringValue(), c.text);
        EXPECT_EQ(panel.resLab()->textColor(), std::optional<ui::Color>(c.colour));
        EXPECT_EQ(panel.statusTextAnchor(),
                  c.anchor == "statusImg" ? static_cast<ui::View*>(panel.statusImg()) : panel.res5Lab());
        EXPECT_EQ(panel.res1Lab()->stringValue(), "文件名称:report.docx");
        EXPECT_EQ(panel.res3Lab()->stringValue(), "翻译语言：中文");
    }
    DocTranslateResView empty;
    empty.showDocument(std::nullopt);
    EXPECT_TRUE(empty.bgView()->isHidden());
    EXPECT_FALSE(empty.iconImg()->isHidden());
    EXPECT_EQ(empty.tipLab()->stringValue(), "暂无文件");
}

TEST(DocumentMime, ByExtension) {
    EXPECT_EQ(mimeTypeForExtension("pdf"), "application/pdf");
    EXPECT_EQ(mimeTypeForExtension("txt"), "text/plain");
    EXPECT_EQ(mimeTypeForExtension("docx"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(mimeTypeForExtension("nosuchext"), "application/octet-stream");
    EXPECT_EQ(mimeTypeForExtension(""), "application/octet-stream");
}

// ---- Language menus

class DocumentLanguagesTest : public FeatureFixture {};

TEST_F(DocumentLanguagesTest, MenuFillingTable) {
    struct Case {
        const char* what;
        std::vector<LanguageListModel> list;
        std::optional<LanguageListModel> stored;
        QString fallback;
        size_t minEntries;
        std::optional<QString> chosen;  // none: the model stays as it was
        int selected;
    };
    const auto en = lang("英语", "en-US", "en");
    const auto zh = lang("中文", "zh-CN", "zh-Hans");
    const auto ja = lang("日语", "ja-JP", "ja");
    const Case cases[] = {
        {"none stored: the default", {zh, en, ja}, std::nullopt, "英语", 2, "英语", 1},
        {"stored name", {zh, en, ja}, ja, "英语", 2, "日语", 2},
        {"stored name missing", {zh, en}, ja, "英语", 2, std::nullopt, 0},
        {"default missing", {zh, ja}, std::nullopt, "英文(美国)", 2, std::nullopt, 0},
        {"one-entry source list", {en}, std::nullopt, "英语", 2, std::nullopt, 0},
        {"one-entry target list", {zh}, std::nullopt, "中文", 1, "中文", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::PopUpButton menu;
        const auto chosen = fillLanguageMenuChoosing(&menu, c.list, c.stored ? c.stored->name : c.fallback, c.minEntries);
        EXPECT_EQ(menu.numberOfItems(), int(c.list.size()));
        EXPECT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen && c.chosen) { EXPECT_EQ(chosen->name, *c.chosen); }
        if (c.chosen) { EXPECT_EQ(menu.indexOfSelectedItem(), c.selected); }
    }
}

TEST_F(DocumentLanguagesTest, PopupAndPageDefaultsAndSwap) {
    const json list = languageRows({{"中文", "zh-CN", "zh-Hans"}, {"英语", "en-US", "en"},
                                    {"英文(美国)", "en-US", "en-US"}, {"日语", "ja-JP", "ja"}});
    service.setReply("/api/language/getlist", ScriptedReply::success(list));

    // The defaults differ between the popup and the page.
    DocTranslateAlertView popup({}, &tool);
    DocumentTranslationVC page(&tool);
    page.view();
    ASSERT_TRUE(waitUntil([&] { return popup.rightModel && page.rightModel && popup.leftModel && page.leftModel; }));
    EXPECT_EQ(popup.leftModel->name, "英语");
    EXPECT_EQ(page.leftModel->name, "英文(美国)");
    EXPECT_EQ(popup.rightModel->name, "中文");
    EXPECT_FALSE(Defaults::shared().get(DefaultsKeys::leftWdModel()));
    const auto requests = service.requestsTo("/api/language/getlist");
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0].query.queryItemValue("type"), "5");

    // Swap does nothing until both were picked by hand.
    popup.changeClick();
    EXPECT_EQ(popup.leftModel->name, "英语");

    popup.topView()->sourceBtn()->selectItemAtIndex(3);  // 日语
    popup.toSelct();
    popup.topView()->targetBtn()->selectItemAtIndex(1);  // 英语
    popup.toSelct1();
    popup.changeClick();
    EXPECT_EQ(popup.leftModel->name, "英语");
    EXPECT_EQ(popup.rightModel->name, "日语");
    EXPECT_EQ(popup.topView()->sourceBtn()->indexOfSelectedItem(), 1);
    EXPECT_EQ(popup.topView()->targetBtn()->indexOfSelectedItem(), 3);
    EXPECT_EQ(Defaults::shared().get(DefaultsKeys::leftWdModel())->name, "英语");
    EXPECT_EQ(Defaults::shared().get(DefaultsKeys::rightWdModel())->name, "日语");
}

// ---- Upload and status poll

class DocumentJobTest : public FeatureFixture {
protected:
    void SetUp() override {
        FeatureFixture::SetUp();
        document = dir.filePath("report.docx");
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 a small document");
    }

    // Status replies in order; the last one repeats.
    void scriptStatuses(std::vector<json> results) {
        service.setHandler("/api/Translation/DocumentStatus", [this, results](const RecordedRequest&) {
            const size_t at = std::min(statusAsked++, results.size() - 1);
            return ScriptedReply::success(results[at]);
        });
    }
    int statusRequests() const { return int(service.requestsTo("/api/Translation/DocumentStatus").size()); }
    int statusRequestsFor(const QString& id) const {
        int count = 0;
        for (const auto& r : service.requestsTo("/api/Translation/DocumentStatus")) count += r.query.queryItemValue("id") == id;
        return count;
    }

    QString document;
    size_t statusAsked = 0;
    const LanguageListModel en = lang("英语", "en-US", "en");
    const LanguageListModel zh = lang("中文", "zh-CN", "zh-Hans");
};

TEST_F(DocumentJobTest, PollTable) {
    struct Case {
        const char* what;
        std::vector<json> statuses;
        int requests;        // requests made before the timer is gone
        QString finalStatus;
    };
    const Case cases[] = {
        {"never final: three requests", {{{"status", "0"}, {"url", ""}}}, 3, "0"},
        {"stops on 1", {{{"status", "0"}, {"url", ""}}, {{"status", "1"}, {"url", ""}}}, 2, "1"},
        {"stops on a link", {{{"status", "0"}, {"url", "https://files.example/out.docx"}}}, 1, "0"},
        {"stops on -1", {{{"status", "-1"}, {"url", ""}}}, 1, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::shared().set(Defaults::docmentHistorysKey(), std::nullopt);
        service.clearRequests();
        statusAsked = 0;
        service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-1"));
        scriptStatuses(c.statuses);
        DocumentJob job;
        job.setNetworkTool(&tool);
        job.setPollInterval(0.5);
        ASSERT_TRUE(job.uploadDocument(document, en, zh));
        ASSERT_TRUE(waitUntil([&] { return DocumentJob::storedJob().has_value(); }));
        // The first request goes out at once, well before the first interval.
        ASSERT_TRUE(waitUntil([&] { return statusRequests() >= 1; }, 400));
        ASSERT_TRUE(waitUntil([&] { return !job.isPolling(); }, 5000));
        runEventLoopFor(300);
        EXPECT_EQ(statusRequests(), c.requests);
        EXPECT_EQ(DocumentJob::storedJob()->status, c.finalStatus);
        EXPECT_EQ(job.realaodCount, 0);
        EXPECT_TRUE(job.filePath.isEmpty());
    }
}

TEST_F(DocumentJobTest, RefreshStartsNoTimerAndLateRepliesChangeNothing) {
    Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-2", "0"));
    // The reply to "job-1" is held until another job is stored.
    service.setHandler("/api/Translation/DocumentStatus", [](const RecordedRequest& request) {
        ScriptedReply reply = ScriptedReply::success({{"status", "1"}, {"url", "https://files.example/a"}});
        return request.query.queryItemValue("id") == "job-1" ? reply.held() : reply;
    });
    DocumentJob job;
    job.setNetworkTool(&tool);
    int changes = 0;
    job.onJobChanged = [&] { ++changes; };

    ASSERT_TRUE(job.requery());
    EXPECT_FALSE(job.isPolling());
    ASSERT_TRUE(waitUntil([&] { return DocumentJob::storedJob()->status == "1"; }));
    EXPECT_EQ(statusRequestsFor("job-2"), 1);

    // A late answer about an earlier job.
    job.filePath = "job-1";
    job.queryStatus();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-3", "0"));
    const int before = changes;
    service.releaseHeld();
    runEventLoopFor(300);
    EXPECT_EQ(DocumentJob::storedJob()->status, "0");
    EXPECT_EQ(DocumentJob::storedJob()->orginPath, "job-3");
    EXPECT_EQ(changes, before);

    // Another user signed in: nothing is stored for them.
    signIn("u2");
    EXPECT_FALSE(job.requery());
    EXPECT_FALSE(DocumentJob::storedJob());
}

// A new job is stored without the previous job's link, so that link is never
// shown or copied for it before its own status reply.
TEST_F(DocumentJobTest, ANewJobIsStoredWithoutThePreviousLink) {
    service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-1"));
    scriptStatuses({{{"status", "1"}, {"url", "https://files.example/old.docx"}}});
    DocumentJob job;
    job.setNetworkTool(&tool);
    ASSERT_TRUE(job.uploadDocument(document, en, zh));
    ASSERT_TRUE(waitUntil([&] { return DocumentJob::storedJob() && !DocumentJob::storedJob()->translatePath.isEmpty(); }));

    // The second job's status is held: until it answers, the job has no link.
    service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-2"));
    service.setHandler("/api/Translation/DocumentStatus", [](const RecordedRequest&) {
        return ScriptedReply::success({{"status", "0"}, {"url", ""}}).held();
    });
    QStringList stored;
    job.onJobChanged = [&] {
        const auto now = DocumentJob::storedJob();
        stored << now->orginPath + "|" + now->translatePath + "|" + now->status;
    };
    ASSERT_TRUE(job.uploadDocument(document, en, zh));
    ASSERT_TRUE(waitUntil([&] { return DocumentJob::storedJob()->orginPath == "job-2"; }));
    EXPECT_EQ(stored, QStringList{"job-2||0"});
    ui::Pasteboard::general().setString("before");
    ASSERT_TRUE(job.copyLink());
    EXPECT_FALSE(ui::Pasteboard::general().string().value_or(QString()).contains("old.docx"));
    service.releaseHeld();
}

TEST_F(DocumentJobTest, KeysArePercentEncodedAndNewJobGetsItsOwnRequests) {
    service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-1"));
    scriptStatuses({{{"status", "0"}, {"url", ""}}});
    DocumentJob job;
    job.setNetworkTool(&tool);
    job.setPollInterval(0.3);
    const LanguageListModel hostile = lang("坏", "en&type=9", "x");
    ASSERT_TRUE(job.uploadDocument(document, hostile, zh));
    ASSERT_TRUE(waitUntil([&] { return statusRequests() == 1; }));
    const RecordedRequest upload = service.requestsTo("/api/Translation/DocumentUpload").first();
    EXPECT_EQ(upload.query.queryItemValue("source", QUrl::FullyDecoded), "en&type=9");
    EXPECT_FALSE(upload.query.hasQueryItem("type"));

    // Halfway through, a new job: it gets three requests of its own.
    ASSERT_TRUE(waitUntil([&] { return statusRequests() == 2; }, 2000));
    service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-2"));
    ASSERT_TRUE(job.uploadDocument(document, en, zh));
    ASSERT_TRUE(waitUntil([&] { return !job.isPolling() && statusRequests() >= 5; }, 4000));
    runEventLoopFor(400);
    int forJob2 = 0;
    for (const auto& r : service.requestsTo("/api/Translation/DocumentStatus"))
        forJob2 += r.query.queryItemValue("id") == "job-2";
    EXPECT_EQ(forJob2, 3);
}

TEST_F(DocumentJobTest, FilesRefusedBeforeReadingAndFailuresShown) {
    popupkit::toastDelayFactor() = 0.1;
    DocTranslateAlertView popup({}, &tool);
    popupkit::coverWith(host, &popup);
    popup.leftModel = en;
    popup.rightModel = zh;

    // Too large: a sparse file over 40 MB.
    const QString big = dir.filePath("big.pdf");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(DocumentJob::kMaxDocumentBytes + 1));
    }
    popup.uploadDocument(big);
    EXPECT_EQ(popup.errorView()->superview(), &popup);
    EXPECT_EQ(popup.errorView()->tipLab()->stringValue(), "文件大小超过40M，请重新选择");
    EXPECT_EQ(popup.tipView()->superview(), nullptr);
    popup.uploadDocument(dir.filePath("missing.txt"));
    EXPECT_EQ(popup.errorView()->tipLab()->stringValue(), "无法读取该文件");
    EXPECT_EQ(popup.tipView()->superview(), nullptr);
    EXPECT_TRUE(service.requestsTo("/api/Translation/DocumentUpload").isEmpty());

    // A refused upload shows "data" when the message is empty.
    service.setReply("/api/Translation/DocumentUpload",
                     ScriptedReply::json({{"isSucceed", "false"}, {"message", ""}, {"data", "格式不支持"}}));
    popup.uploadDocument(document);
    EXPECT_EQ(popup.tipView()->superview(), &popup);
    EXPECT_EQ(popup.tipView()->tipLab()->stringValue(), "上传中");
    ASSERT_TRUE(waitUntil([&] { return popup.errorView()->tipLab()->stringValue() == "格式不支持"; }));
    EXPECT_EQ(popup.tipView()->superview(), nullptr);
    EXPECT_FALSE(DocumentJob::storedJob());
    ASSERT_TRUE(waitUntil([&] { return popup.errorView()->superview() == nullptr; }, 1000));
    popupkit::toastDelayFactor() = 1.0;
    popup.removeFromSuperview();
}

TEST_F(DocumentJobTest, EndToEndUploadPollCopyAndFetchTheLink) {
    const QByteArray translated = "translated document bytes \x01\x02\x03";
    const QString link = service.baseUrl() + "/files/job-7/report.docx";
    service.setReply("/files/job-7/report.docx", [&] {
        ScriptedReply file;
        file.contentType = "application/octet-stream";
        file.body = translated;
        return file;
    }());
    service.setReply("/api/language/getlist",
                     ScriptedReply::success(languageRows({{"中文", "zh-CN", "zh-Hans"}, {"英语", "en-US", "en"}})));
    service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-7"));
    scriptStatuses({{{"status", "0"}, {"url", ""}}, {{"status", "1"}, {"url", link.toStdString()}}});

    DocTranslateAlertView popup({}, &tool);
    popup.job().setPollInterval(0.2);
    popupkit::coverWith(host, &popup);
    ASSERT_TRUE(waitUntil([&] { return popup.leftModel && popup.rightModel; }));
    EXPECT_TRUE(popup.resView()->bgView()->isHidden());

    answerOpenPanel(QStringList{document});
    popup.upLoadTap();
    ASSERT_TRUE(waitUntil([&] { return DocumentJob::storedJob() && DocumentJob::storedJob()->status == "1"; }, 4000));
    const RecordedRequest upload = service.requestsTo("/api/Translation/DocumentUpload").first();
    EXPECT_EQ(upload.query.queryItemValue("source"), "en-US");
    EXPECT_EQ(upload.query.queryItemValue("to"), "zh-CN");
    ASSERT_EQ(upload.parts.size(), 1);
    EXPECT_EQ(upload.parts[0].name, "file");
    EXPECT_EQ(upload.parts[0].fileName, "report.docx");
    EXPECT_EQ(upload.parts[0].contentType,
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(statusRequests(), 2);
    EXPECT_FALSE(popup.job().isPolling());
    EXPECT_EQ(popup.resView()->resLab()->stringValue(), "文件翻译成功");
    EXPECT_FALSE(popup.resView()->sureLab()->isHidden());

    ui::Pasteboard::general().setString("untouched");
    popup.didTap3();
    EXPECT_EQ(ui::Pasteboard::general().string(), link);
    EXPECT_EQ(popup.errorView()->tipLab()->stringValue(), "复制成功");

    // The link leads to the translated file.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(link)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(TestTls::shared().caFilePath());
    request.setSslConfiguration(ssl);
    QNetworkReply* reply = manager.get(request);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 5000));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    const QString saved = dir.filePath("download/report.docx");
    QDir().mkpath(dir.filePath("download"));
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reply->readAll());
    out.close();
    QFile in(saved);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), translated);
    reply->deleteLater();
    popup.removeFromSuperview();
}

TEST_F(DocumentJobTest, CopyWithoutAJobLeavesThePasteboard) {
    DocumentJob job;
    ui::Pasteboard::general().setString("keep me");
    EXPECT_FALSE(job.copyLink());
    EXPECT_EQ(ui::Pasteboard::general().string(), "keep me");
}

// ---- Page form

TEST_F(DocumentJobTest, PageFormShowsTheJobAndItsButton) {
    struct Case {
        QString status;
        QString line;
        QString button;
    };
    const Case cases[] = {{"0", "状态：文件翻译中", "获取结果"},
                          {"1", "状态：文件翻译成功", "复制译文下载链接"},
                          {"-1", "状态：文件翻译失败", "获取结果"}};
    DocumentTranslationVC page(&tool);
    page.view();
    EXPECT_TRUE(page.res1Lab()->isHidden());
    EXPECT_TRUE(page.sureLab()->isHidden());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-1", c.status, "https://x.example/f"));
        page.refreshResult();
        EXPECT_FALSE(page.res1Lab()->isHidden());
        EXPECT_EQ(page.res5Lab()->stringValue(), c.line);
        EXPECT_EQ(page.sureLab()->titleLab()->stringValue(), c.button);
    }
    // A status outside the three keeps the line and the button.
    Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-1", "7"));
    page.refreshResult();
    EXPECT_EQ(page.res5Lab()->stringValue(), "状态：文件翻译失败");

    // "获取结果" asks once and starts no timer.
    scriptStatuses({{{"status", "0"}, {"url", ""}}});
    page.didTap2();
    ASSERT_TRUE(waitUntil([&] { return statusRequests() == 1; }));
    EXPECT_FALSE(page.job().isPolling());
}

// ---- Grabs

TEST_F(DocumentJobTest, PanelGrabsForSuccessAndFailure) {
    struct Case {
        QString status;
        QColor text;
        bool icon;
        bool copy;
    };
    const Case cases[] = {{"1", QColor(26, 176, 13), true, true}, {"-1", QColor(236, 39, 39), false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-1", c.status, "https://x.example/f"));
        DocTranslateAlertView popup({}, &tool);
        popupkit::coverWith(host, &popup);
        popup.refreshResult();
        const QImage grab = grabView(host);
        if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR"))
            grab.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/document_" + c.status + ".png");
        DocTranslateResView* panel = popup.resView();
        // The status text has pixels of its colour.
        const ui::Rect text = panel->resLab()->convertRectToView(panel->resLab()->bounds(), host);
        bool found = false;
        for (double x = text.origin.x; x < text.origin.x + text.size.width && !found; x += 1)
            for (double y = text.origin.y; y < text.origin.y + text.size.height && !found; y += 1) {
                const QColor p = pixelAt(grab, host, ui::Point(x, y));
                found = std::abs(p.red() - c.text.red()) < 30 && std::abs(p.green() - c.text.green()) < 30 &&
                        std::abs(p.blue() - c.text.blue()) < 30;
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(panel->statusImg()->isHiddenOrHasHiddenAncestor(), !c.icon);
        EXPECT_EQ(!panel->sureLab()->isHiddenOrHasHiddenAncestor(), c.copy);
        if (c.copy) {
            const ui::Point button = panel->sureLab()->convertPointToView(ui::Point(4, 10), host);
            EXPECT_EQ(pixelAt(grab, host, button), QColor(15, 227, 189));
        }
        popup.removeFromSuperview();
    }
}

TEST_F(DocumentJobTest, StatusTextStaysOnOneLineWhenItGrows) {
    // "文件翻译中" then "文件翻译成功", as a poll shows them: one line each.
    Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-1", "0", "https://x.example/f"));
    DocTranslateAlertView popup({}, &tool);
    popupkit::coverWith(host, &popup);
    popup.refreshResult();
    grabView(host);
    Defaults::shared().set(Defaults::docmentHistorysKey(), storedJob("job-1", "1", "https://x.example/f"));
    popup.refreshResult();
    grabView(host);
    ui::TextField* status = popup.resView()->resLab();
    EXPECT_EQ(status->stringValue(), "文件翻译成功");
    const QFontMetricsF metrics(status->font().toQt());
    EXPECT_LT(status->frame().size.height, 1.6 * metrics.height()) << "the last character wraps";
    EXPECT_GE(status->frame().size.width + 0.5, metrics.horizontalAdvance(status->stringValue()));
    popup.removeFromSuperview();
}

TEST_F(DocumentJobTest, UsageGuideOpensOnTheUpperPartAndKeepsItsPlace) {
    DocTranslateAlertView popup({}, &tool);
    popupkit::coverWith(host, &popup);
    popup.useTap();
    DocTranslateUsrView* guide = popup.useView();
    EXPECT_EQ(guide->superview(), &popup);
    ASSERT_TRUE(waitUntil([&] { return guide->scrollView()->documentView() != nullptr; }));
    host->rootView()->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(guide->scrollView()->documentVisibleRect().origin.y, 550);
    guide->scrollView()->contentView()->scrollToPoint(ui::Point(0, 100));
    guide->didTap1();
    EXPECT_EQ(guide->superview(), nullptr);
    popup.useTap();
    EXPECT_EQ(popup.useView(), guide);
    host->rootView()->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(guide->scrollView()->documentVisibleRect().origin.y, 100);
    popup.removeFromSuperview();
}

TEST_F(DocumentJobTest, ThePollDiesWithItsPopup) {
    service.setReply("/api/Translation/DocumentUpload", ScriptedReply::success("job-9"));
    scriptStatuses({{{"status", "0"}, {"url", ""}}});
    auto* popup = new DocTranslateAlertView({}, &tool);
    // The first poll goes at once, the next a second later: the popup dies
    // between them, with no request of its own still on the way.
    popup->job().setPollInterval(1.0);
    popup->leftModel = en;
    popup->rightModel = zh;
    popup->uploadDocument(document);
    ASSERT_TRUE(waitUntil([&] { return statusRequests() >= 1; }));
    delete popup;
    EXPECT_EQ(statusRequests(), 1);
    runEventLoopFor(1500);
    EXPECT_EQ(statusRequests(), 1);
}
