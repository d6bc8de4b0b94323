/*
 * Tests picture translation from the language tables and the reply reader up to the page, its
 * history, preview and export. Helpers build a picture with a one-sided black line and a service
 * reply around it, so a test can tell by single pixels which picture it got back. In the page
 * tests a scripted service answers the uploads and presenters stand in for the file panels, while
 * the results arrive through the event loop and are waited for. History, defaults, pasteboard and
 * the tip view are shared state, so the tests set up what they need and take leftover tips off
 * again.
 */
#include <QDateTime>
#include "document/feature_fixture.h"
#include "translation_kit/popup_kit.h"
#include "picture/look_pictrue_alert_view.h"
#include "picture/picture_actions.h"
#include "picture/picture_codec.h"
#include "picture/picture_history_view.h"
#include "picture/picture_page_controllers.h"
#include "picture/picture_translate_detail_view.h"
#include "picture/picture_translate_view.h"
#include "picture/picture_translation.h"

#include "api/preference_keys.h"
#include "document/document_job.h"
#include "support/dev_translation.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "shell/home_tip_views.h"
#include "shell/tip_alert_view.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

using nlohmann::json;

namespace {

// A picture with a recognisable pattern.
QImage patternImage(int width, int height, QColor colour) {
    // The line covers the left half of the middle row: at 40 by 20 that is row 10, columns 0 to
    // 19. This makes a mirrored copy differ from the original, while row 0 keeps the plain fill
    // colour for the pixel checks.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    for (int x = 0; x < width / 2; ++x) image.setPixelColor(x, height / 2, Qt::black);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer fills the byte array through the buffer. The result of write() is not looked at,
    // so a null image gives an empty array.
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Success is stated twice, by the envelope's isSucceed and by the inner error_code. The error text
// and the data are filled in for any code, so a test can see that the code alone decides which of
// them is used.
json translatedReply(const QImage& picture, int errorCode = 0) {
    return {{"isSucceed", "true"},
            {"message", ""},
            {"result",
             {{"error_code", errorCode},
              {"error_msg", "图片太大"},
              {"data",
               {{"pasteImg", encoded(picture, "png").toBase64().toStdString()},
                {"sumSrc", "Hello world"},
                {"sumDst", "你好世界"},
                {"from", "en"},
                {"to", "zh"}}}}}};
}

// Both pictures are the same and the time text stays unset. The texts derive from the title, "src
// A" and "dst A" for "A", which lets a test name the entry a view shows.
PictureHistoryModel entry(const QString& title, const QImage& picture = patternImage(8, 6, Qt::red)) {
    PictureHistoryModel model;
    model.title = title;
    model.oldImgage = base64Lines(encoded(picture, "png"));
    model.newImgage = base64Lines(encoded(picture, "png"));
    model.sourceText = "src " + title;
    model.resultText = "dst " + title;
    model.form = "英文";
    model.to = "中文";
    return model;
}

QStringList names(const std::vector<LanguageListModel>& list) {
    QStringList out;
    for (const auto& l : list) out.append(l.name);
    return out;
}

}  // namespace

// ---- Language tables and menus

TEST(PictureLanguages, Tables) {
    const auto source = pictureLanguageTable(1);
    const auto target = pictureLanguageTable(2);
    ASSERT_EQ(source.size(), 21u);
    ASSERT_EQ(target.size(), 20u);
    // Automatic detection makes sense for a source alone. It accounts for the one entry that the
    // source table has more than the target table.
    EXPECT_EQ(source[2].name, "自动检测");
    EXPECT_EQ(source[2].originalKey, "auto");
    EXPECT_FALSE(names(target).contains("自动检测"));
    EXPECT_EQ(source[9].name, "西班牙");
    EXPECT_EQ(source[9].translationKey, "spa");
    EXPECT_EQ(source[20].name, "匈牙利语");
    EXPECT_EQ(names(target).mid(0, 3), QStringList({"中文", "英文", "日语"}));
    // A kind that is neither 1 nor 2 still gets a table, as long as the target one.
    EXPECT_EQ(pictureLanguageTable(7).size(), 20u);
}

class PictureTest : public FeatureFixture {};

TEST_F(PictureTest, PopupMenusLoadLateAndSwapRules) {
    PictureTranslateView page;
    // The constructor leaves the menus empty and the event loop fills them later. Choosing a
    // language before both models are set would find no items.
    EXPECT_EQ(page.topView()->sourceBtn()->numberOfItems(), 0);
    EXPECT_FALSE(page.leftModel);
    ASSERT_TRUE(waitUntil([&] { return page.leftModel && page.rightModel; }, 2000));
    EXPECT_EQ(page.topView()->sourceBtn()->numberOfItems(), 21);
    EXPECT_EQ(page.topView()->targetBtn()->numberOfItems(), 20);
    EXPECT_EQ(page.leftModel->name, "自动检测");
    EXPECT_EQ(page.rightModel->name, "中文");

    struct Step {
        const char* what;
        QString source, target;          // chosen before the swap ("" keeps)
        QString expectSource, expectTarget;
    };
    // The rows build on each other and must keep their order: the third starts from the 日语 and 英文
    // that the second left behind.
    const Step steps[] = {
        {"automatic source: nothing", "", "", "自动检测", "中文"},
        {"英文 and 日语 exchange", "英文", "日语", "日语", "英文"},
        {"a second swap restores", "", "", "英文", "日语"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Both menus are chosen together, so a row without a source leaves the target alone too.
        // Each selection is followed by its handler, which carries the chosen title over into the
        // page's model.
        if (!s.source.isEmpty()) {
            page.topView()->sourceBtn()->selectItemWithTitle(s.source);
            page.toSelct();
            page.topView()->targetBtn()->selectItemWithTitle(s.target);
            page.toSelct1();
        }
        page.changeClick();
        EXPECT_EQ(page.leftModel->name, s.expectSource);
        EXPECT_EQ(page.rightModel->name, s.expectTarget);
        // The menus must follow the models, otherwise the page would show one pair and send
        // another.
        EXPECT_EQ(page.topView()->sourceBtn()->titleOfSelectedItem(), s.expectSource);
        EXPECT_EQ(page.topView()->targetBtn()->titleOfSelectedItem(), s.expectTarget);
    }
    // After the second exchange the pair is 英文 to 日语 again, and the path carries the translation
    // keys en and jp instead of the names.
    EXPECT_EQ(pictureTranslationPath(*page.leftModel, *page.rightModel),
              "/api/Translation/BaiduTanslation?from=en&to=jp&paste=1&type=5");
}

TEST_F(PictureTest, PageFormKeepsItsLanguages) {
    {
        // The inner block destroys this page before the next one is made, so the language found
        // there can come from the stored defaults alone.
        PictureTranslationVC page(&tool);
        page.view();
        EXPECT_EQ(page.leftModel->name, "自动检测");
        EXPECT_EQ(page.rightModel->name, "中文");
        page.targetBtn()->selectItemWithTitle("英文");
        page.toSelct1();
    }
    PictureTranslationVC again(&tool);
    again.view();
    EXPECT_EQ(again.rightModel->name, "英文");
    // A stored name no longer listed falls back to the default.
    Defaults::shared().set(DefaultsKeys::leftTpModel(), LanguageListModel{"Q", "克林贡语", "tlh", "tlh"});
    PictureTranslationVC third(&tool);
    third.view();
    EXPECT_EQ(third.leftModel->name, "自动检测");
    // Starting without a picture: the toast, nothing sent.
    third.didTap3();
    EXPECT_TRUE(service.requests().isEmpty());
}

// ---- Stored picture texts

TEST(PictureCodec, LinesAndLenientReading) {
    const QByteArray bytes = encoded(patternImage(40, 30, Qt::blue), "png");
    const QString text = base64Lines(bytes);
    const QStringList lines = text.split("\r\n");
    // Ensures that the loop below has at least one full line to check.
    ASSERT_GT(lines.size(), 1);
    // The last line is left out because it may be shorter. For example, 100 bytes give 136
    // characters, which fall into lines of 64, 64 and 8.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64);
    EXPECT_EQ(decodeLenientBase64(text), bytes);
    // Row 0 lies off the black line, which is in row 15 here.
    EXPECT_EQ(pictureFromStoredText(text).bitmap().pixelColor(30, 0), QColor(Qt::blue));
    // Lenient reading need not fail on such text, so what counts is whether the bytes make a
    // picture.
    EXPECT_FALSE(pictureFromStoredText("not a picture at all").isValid());
    EXPECT_FALSE(pictureFromStoredText("").isValid());
    // Folders are dropped from the name. A name of dots alone is replaced by a default, but dots
    // inside a name stay, as picture titles are seconds with a fraction.
    EXPECT_EQ(plainFileName("../../etc/passwd"), "passwd");
    EXPECT_EQ(plainFileName("..."), "picture");
    EXPECT_EQ(plainFileName("1765.25.png"), "1765.25.png");
}

TEST(PictureCodec, WritingByExtensionLeavesNoPartialFile) {
    QTemporaryDir dir;
    const ui::Image picture(patternImage(12, 9, Qt::green));
    EXPECT_TRUE(writePicture(picture, dir.filePath("a.png")));
    QFile png(dir.filePath("a.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // A PNG file begins with the byte 0x89 and the letters PNG. The hex escape ends before the P,
    // which is no hex digit.
    EXPECT_TRUE(png.read(8).startsWith("\x89PNG"));
    EXPECT_TRUE(writePicture(picture, dir.filePath("a.jpg")));
    // JPEG loses detail, so the size is compared and not the pixels.
    EXPECT_EQ(QImage(dir.filePath("a.jpg")).size(), QSize(12, 9));
    EXPECT_FALSE(writePicture(ui::Image(), dir.filePath("empty.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.png")));
    EXPECT_FALSE(writePicture(picture, dir.filePath("no/such/folder/b.png")));
    // filter() matches parts of names, so a leftover under a longer temporary name containing
    // b.png would be found as well.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).filter("b.png").isEmpty());
}

// ---- Reply table

TEST(PictureReplies, Table) {
    // Two colours tell the uploaded picture from the translated one, so an entry that stored them
    // the wrong way round would fail.
    const QImage uploaded = patternImage(20, 10, Qt::yellow);
    const QImage translated = patternImage(20, 10, Qt::cyan);
    // A reply without any error_code counts as a success, the same as code 0.
    json noCode = translatedReply(translated);
    noCode["result"].erase("error_code");
    json damaged = translatedReply(translated);
    // The line break inside the text is what strict reading must reject, although stored pictures
    // are themselves broken into lines and read leniently.
    damaged["result"]["data"]["pasteImg"] = "iVBORw0KGgo\r\nAAAA";
    json notPicture = translatedReply(translated);
    // Valid Base64 this time, so the refusal has to come from the second step, reading the bytes
    // as a picture.
    notPicture["result"]["data"]["pasteImg"] = QByteArray("plain text").toBase64().toStdString();
    struct Case {
        const char* what;
        FResponseStatus status;
        json reply;
        PictureReply::Kind kind;
    };
    const Case cases[] = {
        {"failure", FResponseStatus::failure, json::object(), PictureReply::Kind::failed},
        {"refusal envelope", FResponseStatus::unusual, {{"isSucceed", "false"}}, PictureReply::Kind::failed},
        {"no error_code", FResponseStatus::success, noCode, PictureReply::Kind::translated},
        {"error_code 0", FResponseStatus::success, translatedReply(translated), PictureReply::Kind::translated},
        {"error_code 69001", FResponseStatus::success, translatedReply(translated, 69001), PictureReply::Kind::refused},
        {"pasteImg not strict Base64", FResponseStatus::success, damaged, PictureReply::Kind::damaged},
        {"pasteImg not a picture", FResponseStatus::success, notPicture, PictureReply::Kind::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureReply reply = readPictureReply(c.status, c.reply, ui::Image(uploaded), "英文", "日语");
        EXPECT_EQ(reply.kind, c.kind);
        // An entry exists exactly when the kind is translated, so a caller can store whatever
        // entry it is given.
        EXPECT_EQ(reply.entry.has_value(), c.kind == PictureReply::Kind::translated);
        if (c.kind == PictureReply::Kind::refused) {
            EXPECT_EQ(reply.errorMessage, "图片太大");
        }
        if (reply.entry) {
            EXPECT_EQ(reply.entry->form, "英文");
            EXPECT_EQ(reply.entry->to, "日语");
            EXPECT_EQ(reply.entry->sourceText, "Hello world");
            EXPECT_EQ(reply.entry->resultText, "你好世界");
            // The title is the time in seconds written as text, and reading it back must give the
            // very same number as timeStr.
            EXPECT_EQ(reply.entry->title.toDouble(), reply.entry->timeStr);
            // Column 15 is in the right half and row 0 is off the line, so the pixel has the fill
            // colour.
            EXPECT_EQ(pictureFromStoredText(reply.entry->newImgage).bitmap().pixelColor(15, 0), QColor(Qt::cyan));
            EXPECT_EQ(pictureFromStoredText(reply.entry->oldImgage).bitmap().pixelColor(15, 0), QColor(Qt::yellow));
        }
    }
}

// ---- History

TEST_F(PictureTest, HistoryRowsAreTitledWithADateNotSeconds) {
    PictureHistoryModel saved = entry(QStringLiteral("1797124792.465"));
    // The title's seconds times 1000 give 1797124792465 ms. The expected text is formatted in
    // local time here too, so the test does not depend on the machine's time zone.
    const QString expected =
        QDateTime::fromMSecsSinceEpoch(1797124792465).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(PictureTanslateHistroyCell::displayTitle(saved), expected) << "an entry saved without its time text";
    // Once an entry has its own time text, that text is shown and the title is no longer
    // converted.
    saved.time = QStringLiteral("2026-12-13 09:30:00");
    EXPECT_EQ(PictureTanslateHistroyCell::displayTitle(saved), QStringLiteral("2026-12-13 09:30:00"));

    // The history is kept per user, so signing in has to come before storing.
    signIn("u1");
    storePictureHistory({saved});
    PictureActions actions(host, &tool);
    actions.showPictureHistory();
    // The table has to be laid out before a cell can be asked for.
    host->rootView()->layoutSubtreeIfNeeded();
    auto* cell = qobject_cast<PictureTanslateHistroyCell*>(actions.historyView()->mTableView()->viewAtColumn(0, 0, true));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLab()->stringValue(), QStringLiteral("2026-12-13 09:30:00"));
}

TEST_F(PictureTest, HistoryDeleteKeepsOrderAndReusedCellsActOnTheirRow) {
    signIn("u1");
    storePictureHistory({entry("A"), entry("B"), entry("C")});
    PictureActions actions(host, &tool);
    actions.showPictureHistory();
    PictureHistoryView* history = actions.historyView();
    host->rootView()->layoutSubtreeIfNeeded();
    ASSERT_EQ(history->mTableView()->numberOfRows(), 3);

    // Looks the cell up anew on each call. After a deletion the rows move up and cells are reused,
    // so a kept pointer could stand for another row.
    auto cellAt = [&](int row) {
        return qobject_cast<PictureTanslateHistroyCell*>(history->mTableView()->viewAtColumn(0, row, true));
    };
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->titleLab()->stringValue(), "A");
    EXPECT_TRUE(cellAt(0)->iconView()->image()->isValid());
    cellAt(0)->didTap1();
    EXPECT_EQ(TipAlertView::shared().tipView()->superview(), host);
    // The tip view is shared by the whole program. Left in place, it would already satisfy a later
    // check for a tip.
    TipAlertView::shared().tipView()->removeFromSuperview();

    QStringList stored;
    // Reads the store itself, since a row that has merely left the table would come back at the
    // next opening.
    for (const auto& e : storedPictureHistory()) stored.append(e.title);
    EXPECT_EQ(stored, QStringList({"B", "C"}));
    host->rootView()->layoutSubtreeIfNeeded();
    ASSERT_EQ(history->mTableView()->numberOfRows(), 2);
    EXPECT_EQ(cellAt(0)->titleLab()->stringValue(), "B");
    // C moved from row 2 to row 1. Its cell must now act on index 1 and not on the index it was
    // first made for.
    EXPECT_EQ(cellAt(1)->titleLab()->stringValue(), "C");

    // "查看" on the second remaining row shows that row's entry over the list.
    cellAt(1)->didTap();
    EXPECT_EQ(history->pictureDetailView()->superview(), history);
    EXPECT_EQ(history->pictureDetailView()->res1Lab()->stringValue(), "src C");
    history->pictureDetailView()->didTap1();
    // Deletes C, the row whose detail was just open, and leaves B.
    cellAt(1)->didTap1();
    stored.clear();
    for (const auto& e : storedPictureHistory()) stored.append(e.title);
    EXPECT_EQ(stored, QStringList({"B"}));
    TipAlertView::shared().tipView()->removeFromSuperview();

    // A later opening lists the same; another user sees only theirs.
    history->didTap1();
    actions.showPictureHistory();
    EXPECT_EQ(history->dataArr.size(), 1u);
    signIn("u2");
    actions.showPictureHistory();
    // The same view is used for both users, so opening it must replace the rows of the user
    // before.
    EXPECT_TRUE(history->dataArr.empty());
    storePictureHistory({entry("Z")});
    signIn("u1");
    // Z was stored under u2. Were the list common to both, u1 would now find Z here in place of B.
    EXPECT_EQ(storedPictureHistory().size(), 1u);
    EXPECT_EQ(storedPictureHistory()[0].title, "B");
}

TEST_F(PictureTest, HistoryPageFormDeletesSilently) {
    storePictureHistory({entry("A"), entry("B"), entry("C")});
    PictureHistoryVC page;
    page.view();
    page.viewWillAppear();
    ASSERT_EQ(page.dataArr.size(), 3u);
    // The first argument is the action and the second the row: (1, 1) deletes row 1, which is B.
    page.handleRowAction(1, 1);
    QStringList stored;
    for (const auto& e : storedPictureHistory()) stored.append(e.title);
    EXPECT_EQ(stored, QStringList({"A", "C"}));
    // Action 0 shows a row. Row 1 is C now that B is gone, so the page must look up its updated
    // list.
    page.handleRowAction(0, 1);
    EXPECT_EQ(page.vc()->model()->title, "C");
    page.vc()->didTap1();
    EXPECT_EQ(page.vc()->newLab()->layer()->backgroundColor(),
              std::optional<ui::Color>(ui::Color::rgb(0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0)));
    // After didTap1 the copy takes the source text, "src C" and not "dst C".
    page.vc()->didTap3();
    EXPECT_EQ(ui::Pasteboard::general().string(), "src C");
}

// ---- End to end

TEST_F(PictureTest, ChooseUploadStoreShowAndSave) {
    signIn("u1");
    const QImage chosen = patternImage(64, 48, QColor(200, 40, 40));
    const QString picturePath = dir.filePath("photo.png");
    ASSERT_TRUE(chosen.save(picturePath));
    // The reply holds the mirrored picture, with the black line in columns 32 to 63 of row 24 and
    // not 0 to 31. Showing or saving the uploaded picture by mistake would therefore be noticed.
    const QImage mirrored = chosen.mirrored(true, false);
    service.setReply("/api/Translation/BaiduTanslation", ScriptedReply::json(translatedReply(mirrored)));

    PictureActions actions(host, &tool);
    actions.openPicturePage();
    PictureTranslateView* page = actions.pictureView();
    EXPECT_EQ(page->superview(), host);
    // The menus fill late, and a language can be chosen only after that.
    ASSERT_TRUE(waitUntil([&] { return page->leftModel.has_value(); }, 2000));
    page->topView()->sourceBtn()->selectItemWithTitle("英文");
    page->toSelct();
    page->topView()->targetBtn()->selectItemWithTitle("日语");
    page->toSelct1();

    // Starting without a picture sends nothing.
    actions.imgtap3();
    EXPECT_TRUE(service.requests().isEmpty());
    // A cancelled panel changes nothing.
    answerOpenPanel(std::nullopt);
    actions.imgtap2();
    // Runs the event loop briefly so that a picture set with a delay would still be caught.
    runEventLoopFor(50);
    EXPECT_FALSE(page->resView()->resImg()->image());
    answerOpenPanel(QStringList{picturePath});
    actions.imgtap2();
    ASSERT_TRUE(waitUntil([&] { return page->resView()->resImg()->image().has_value(); }));

    actions.imgtap3();
    // The loading view is up as soon as the tap returns, and it must be gone by the time the
    // detail appears. The page itself stays beneath the detail.
    EXPECT_EQ(actions.loadingView()->superview(), host);
    EXPECT_EQ(actions.loadingView()->tipLab()->stringValue(), "识别中...");
    ASSERT_TRUE(waitUntil([&] { return actions.pictureDetailView()->superview() == host; }, 5000));
    EXPECT_EQ(actions.loadingView()->superview(), nullptr);
    EXPECT_EQ(page->superview(), host);

    const RecordedRequest request = service.requestsTo("/api/Translation/BaiduTanslation").first();
    EXPECT_EQ(request.query.toString(), "from=en&to=jp&paste=1&type=5");
    ASSERT_EQ(request.parts.size(), 1);
    // The chosen file was photo.png, but the picture is sent as JPEG under a fixed name.
    EXPECT_EQ(request.parts[0].fileName, "file.jpeg");
    EXPECT_EQ(request.parts[0].contentType, "image/jpeg");

    const auto history = storedPictureHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].form, "英文");
    EXPECT_EQ(history[0].to, "日语");
    // The reply carried the picture as one unbroken text; the line breaks are added for storing.
    EXPECT_TRUE(history[0].newImgage.contains("\r\n"));
    PictureTranslateDetailView* detail = actions.pictureDetailView();
    EXPECT_EQ(detail->res1Lab()->stringValue(), "Hello world");
    EXPECT_EQ(detail->res2Lab()->stringValue(), "你好世界");

    // Preview of the translated picture.
    detail->look1Tap();
    EXPECT_EQ(detail->lookImgView()->superview(), detail);
    // At column 10 of row 24 the mirrored picture is red while the uploaded one is black.
    EXPECT_EQ(detail->lookImgView()->iconImg()->image()->bitmap().pixelColor(10, 24), mirrored.pixelColor(10, 24));
    detail->lookImgView()->didTap1();

    // Saving into a temporary folder: PNG that reads back with the reply's pixels.
    QString proposed;
    const QString target = dir.filePath("saved/translated.png");
    // The folder must exist beforehand, as writing does not create it. The failing case further
    // down relies on this by naming a folder that was never made.
    QDir().mkpath(dir.filePath("saved"));
    // Answers in place of the save dialog and notes the name it was offered.
    ui::SavePanel::setPresenter([&](const ui::SavePanel& panel) {
        proposed = panel.nameFieldStringValue;
        return std::optional<QString>(target);
    });
    detail->saveTap();
    ASSERT_TRUE(waitUntil([&] { return detail->suceessView()->superview() == detail; }, 3000));
    // The proposed name is the entry's title, a number of seconds, with the extension added.
    EXPECT_EQ(proposed, history[0].title + ".png");
    EXPECT_TRUE(detail->suceessView()->tip1Lab()->stringValue().startsWith("路径：file://"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.read(8).startsWith("\x89PNG"));
    const QImage back(target);
    ASSERT_EQ(back.size(), mirrored.size());
    // QImage treats pictures of different formats as unequal even if their pixels agree, so both
    // are brought to one format first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), mirrored.convertToFormat(QImage::Format_ARGB32));
    detail->suceessView()->removeFromSuperview();

    // A failed write: no file, a failure in place of the confirmation.
    ui::SavePanel::setPresenter([&](const ui::SavePanel&) { return std::optional<QString>(dir.filePath("gone/x.png")); });
    detail->saveTap();
    // Success is shown inside the detail view, but a failure uses the shared tip, so the test
    // waits on a different view here.
    ASSERT_TRUE(waitUntil([&] { return TipAlertView::shared().tipView()->superview() != nullptr; }, 3000));
    EXPECT_EQ(TipAlertView::shared().tipView()->tipLab()->stringValue(), "保存失败");
    EXPECT_FALSE(QFile::exists(dir.filePath("gone/x.png")));
    TipAlertView::shared().tipView()->removeFromSuperview();

    // Copy puts exactly the text on the pasteboard.
    detail->copy1Tap();
    EXPECT_EQ(ui::Pasteboard::general().string(), "你好世界");
    TipAlertView::shared().tipView()->removeFromSuperview();

    // Closed, the page lets its picture go; opened again, it waits for a new
    // one and sends nothing until it has.
    detail->didTap1();
    page->didTap1();
    EXPECT_EQ(page->superview(), nullptr);
    EXPECT_FALSE(page->resView()->resImg()->image());
    actions.openPicturePage();
    EXPECT_FALSE(page->resView()->resImg()->image());
    actions.imgtap3();
    // The one request is the upload made earlier; the tap on the reopened page has added none.
    EXPECT_EQ(service.requestsTo("/api/Translation/BaiduTanslation").size(), 1);
}

TEST_F(PictureTest, RefusedFailedAndDamagedRepliesStoreNothing) {
    PictureActions actions(host, &tool);
    PictureTranslateView* page = actions.pictureView();
    ASSERT_TRUE(waitUntil([&] { return page->leftModel.has_value(); }, 2000));
    const ui::Image picture(patternImage(30, 20, Qt::gray));
    // Set directly, without the open panel. It stays on the page after each failure and so serves
    // all three rounds.
    page->resView()->resImg()->setImage(picture);
    struct Case {
        const char* what;
        ScriptedReply reply;
        // A refusal by error_code shows the service's own message. The other two cases show a text
        // fixed in the program.
        QString toast;
    };
    json damaged = translatedReply(patternImage(4, 4, Qt::red));
    // The sign @ is not in the Base64 alphabet, so reading fails at the first character.
    damaged["result"]["data"]["pasteImg"] = "@@@@";
    const Case cases[] = {
        {"refused envelope", ScriptedReply::refusal(QString("服务繁忙")), "翻译失败"},
        {"error_code", ScriptedReply::json(translatedReply(patternImage(4, 4, Qt::red), 69001)), "图片太大"},
        {"damaged pasteImg", ScriptedReply::json(damaged), "译图无法读取，未保存"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.setReply("/api/Translation/BaiduTanslation", c.reply);
        const auto before = service.requests().size();
        actions.startPictureTranslation();
        // Both conditions are needed: the loading view is also absent before an upload begins, and
        // a new request alone does not mean that its reply has been handled.
        ASSERT_TRUE(waitUntil([&] { return service.requests().size() > before && !actions.loadingView()->superview(); }));
        EXPECT_EQ(actions.errorView()->tipLab()->stringValue(), c.toast);
        EXPECT_EQ(actions.errorView()->superview(), host);
        EXPECT_TRUE(storedPictureHistory().empty());
        // The detail view must stay away, as there is no entry it could show.
        EXPECT_EQ(actions.pictureDetailView()->superview(), nullptr);
    }
}

// ---- Grabs

TEST_F(PictureTest, PictureCardGrab) {
    PictureActions actions(host, &tool);
    actions.openPicturePage();
    const QImage grab = grabView(host);
    grab.save(dir.filePath("picture.png"));
    // Keeps a copy for a person to look at when the variable names a folder. The checks do not
    // depend on it.
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) grab.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/picture_card.png");
    PictureTranslateView* page = actions.pictureView();
    const ui::Rect card = page->bgView()->frame();
    EXPECT_DOUBLE_EQ(card.size.width, 300);
    EXPECT_DOUBLE_EQ(card.size.height, 380);
    // The numbers fit a card centred in a host of 1000 by 700: (1000 - 300) / 2 is 350 and (700 -
    // 380) / 2 is 160.
    EXPECT_DOUBLE_EQ(card.origin.x, 350);
    EXPECT_DOUBLE_EQ(card.origin.y, 160);
    // Backdrop: black at 0.2 over the host (transparent here: a dark grey or
    // translucent black); card white; start button green.
    const QColor backdrop = pixelAt(grab, host, ui::Point(20, 20));
    // The product gives 0.2 for both outcomes: translucent black has alpha 0.2 and value 0, and an
    // opaque grey blended over white has alpha 1 and value 0.8.
    EXPECT_NEAR(backdrop.alphaF() * (1 - backdrop.valueF()), 0.2, 0.05);
    EXPECT_EQ(pixelAt(grab, host, ui::Point(360, 400)), QColor(Qt::white));
    ui::View* start = page->resView()->startBtn();
    // pixelAt() expects host coordinates, so the point inside the button is converted first.
    const ui::Point inHost = start->convertPointToView(ui::Point(8, 15), host);
    EXPECT_EQ(pixelAt(grab, host, inHost), QColor(15, 227, 189));
}

TEST_F(PictureTest, FactoryPageActsOnTheViewItIsLaidOver) {
    storePictureHistory({entry("A")});
    PictureTranslateView* page = PictureActions::makePicturePopup(&tool);
    // The factory returns the page alone. Its actions object hangs below it in the Qt object tree
    // and is found there by type.
    auto* actions = page->findChild<PictureActions*>();
    ASSERT_TRUE(actions);
    // Laying the page over a view is what gives the actions their host; the history opens on that
    // view.
    popupkit::coverWith(host, page);
    actions->imgtap1();
    EXPECT_EQ(actions->historyView()->superview(), host);
    EXPECT_EQ(actions->historyView()->dataArr.size(), 1u);
    actions->historyView()->didTap1();
    // Closed, the page still knows its host for late replies.
    page->didTap1();
    // Stands for a reply that comes in after the page was closed. The page has no superview to ask
    // any more, yet the error must still appear over the old host.
    actions->handlePictureReply(FResponseStatus::failure, std::nullopt, std::nullopt, ui::Image());
    EXPECT_EQ(actions->errorView()->superview(), host);
    EXPECT_EQ(actions->errorView()->tipLab()->stringValue(), "翻译失败");
    // Deletes the actions object along with the page, so neither pointer may be used from here on.
    delete page;
}

// ---- Development service

TEST_F(PictureTest, DevServiceTranslatesPicturesAndDocuments) {
    installDevTranslationData(service);
    const QImage small = patternImage(40, 20, Qt::darkGreen);
    std::optional<json> reply;
    tool.uploadImage("/api/Translation/BaiduTanslation?from=en&to=zh&paste=1&type=5", ui::Image(small), nullptr,
                     [&](FResponseStatus, std::optional<json> j, std::optional<QString>) { reply = j; });
    // The callback writes to the local variable by reference, so the test must not go on until it
    // has run.
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    const PictureReply read = readPictureReply(FResponseStatus::success, reply, ui::Image(small), "英文", "中文");
    ASSERT_EQ(read.kind, PictureReply::Kind::translated);
    const QImage back = pictureFromStoredText(read.entry->newImgage).bitmap();
    EXPECT_EQ(back.size(), small.size());
    // The black line, uploaded as JPEG on the left half, comes back on the right.
    EXPECT_LT(back.pixelColor(39, 10).value(), 60);
    // JPEG shifts colours slightly, hence limits and not exact values. Black has value 0 and the
    // dark green 128, so 60 and 90 separate them clearly.
    EXPECT_GT(back.pixelColor(0, 10).value(), 90);

    // Without the reset the next wait would end at once on the old reply.
    reply.reset();
    tool.uploadImage("/api/Translation/BaiduTanslation?from=en&to=zh&paste=1&type=5",
                     ui::Image(patternImage(4001, 8, Qt::white)), nullptr,
                     [&](FResponseStatus, std::optional<json> j, std::optional<QString>) { reply = j; });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }, 10000));
    // The picture is 4001 pixels wide. The refusal comes as an ordinary reply with a code in it,
    // the form that readPictureReply() turns into refused.
    EXPECT_EQ((*reply)["result"]["error_code"], 69001);

    DocumentJob job;
    job.setNetworkTool(&tool);
    // Polling every tenth of a second lets the job finish well within the three seconds allowed
    // below.
    job.setPollInterval(0.1);
    const QString document = dir.filePath("notes.txt");
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello document");
    // Closing writes the buffered text to disk before the upload reads the file by its path.
    file.close();
    ASSERT_TRUE(job.uploadDocument(document, LanguageListModel{"Y", "英语", "en-US", "en"},
                                   LanguageListModel{"Z", "中文", "zh-CN", "zh"}));
    // The stored job may not exist yet, so its presence is tested before its status is read.
    ASSERT_TRUE(waitUntil([&] { return DocumentJob::storedJob() && DocumentJob::storedJob()->status == "1"; }, 3000));
    const QString link = DocumentJob::storedJob()->translatePath;
    EXPECT_TRUE(link.startsWith(service.baseUrl() + "/dev-files/download?id="));
    const auto served = service.requestsTo("/api/Translation/DocumentUpload");
    // Polling for the result must not upload the document again.
    ASSERT_EQ(served.size(), 1);
    EXPECT_EQ(served[0].parts[0].contentType, "text/plain");
}

TEST_F(PictureTest, PreviewExportsWhatItShows) {
    PictureActions actions(host, &tool);
    // Before any picture: an empty frame; an export writes nothing and confirms nothing.
    actions.imgtap11();
    LookPictrueAlertView* look = actions.lookImgView();
    EXPECT_EQ(look->superview(), host);
    // The frame gets its size from the layout, so it cannot be checked before this.
    host->rootView()->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(look->iconImg()->frame().size.width, 700);
    EXPECT_DOUBLE_EQ(look->iconImg()->frame().size.height, 500);
    const QString target = dir.filePath("export.png");
    // Counts the panels shown. The empty export does open one, so the missing file is not due to a
    // panel that never appeared.
    int panels = 0;
    ui::SavePanel::setPresenter([&](const ui::SavePanel& panel) {
        ++panels;
        EXPECT_EQ(panel.allowedFileTypes, QStringList({"png"}));
        EXPECT_TRUE(panel.allowsOtherFileTypes);
        return std::optional<QString>(target);
    });
    look->didTap2();
    // Waits longer than the 0.5 s after which a confirmation would show; a shorter wait could miss
    // one that should not be there.
    runEventLoopFor(700);
    EXPECT_EQ(panels, 1);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(TipAlertView::shared().suceessView()->superview(), nullptr);

    // With a picture: PNG bytes, then "导出成功" over the host 0.5 s later.
    look->iconImg()->setImage(ui::Image(patternImage(30, 20, Qt::magenta)));
    look->didTap2();
    ASSERT_TRUE(waitUntil([&] { return TipAlertView::shared().suceessView()->superview() == host; }, 2000));
    // Column 25 and row 0 are clear of the black line, which covers columns 0 to 14 of row 10.
    EXPECT_EQ(QImage(target).pixelColor(25, 0), QColor(Qt::magenta));
    EXPECT_EQ(look->superview(), host);
    TipAlertView::shared().suceessView()->removeFromSuperview();
    look->didTap1();
    EXPECT_EQ(look->superview(), nullptr);
}

TEST_F(PictureTest, HistoryAndDetailGrabs) {
    storePictureHistory({entry("1765533600.25", patternImage(160, 120, Qt::darkCyan)), entry("1765533700.5")});
    PictureActions actions(host, &tool);
    actions.showPictureHistory();
    QImage grab = grabView(host);
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) grab.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/picture_history.png");
    PictureHistoryView* history = actions.historyView();
    EXPECT_DOUBLE_EQ(history->bgView()->frame().size.width, 600);
    // With false as the last argument no cell is made on request, so the one found is the cell
    // that was just drawn.
    auto* cell = qobject_cast<PictureTanslateHistroyCell*>(history->mTableView()->viewAtColumn(0, 0, false));
    ASSERT_TRUE(cell);
    // The red "删除" border and the green "查看" fill.
    const ui::Point del = cell->delLab()->convertPointToView(ui::Point(30, 0.5), host);
    const QColor border = pixelAt(grab, host, del);
    // The border is thin and may blend with its surroundings, so a range is tested and not an
    // exact red.
    EXPECT_GT(border.red(), 180);
    EXPECT_LT(border.green(), 120);
    const ui::Point look = cell->lookLab()->convertPointToView(ui::Point(5, 10), host);
    EXPECT_EQ(pixelAt(grab, host, look), QColor(15, 227, 189));

    cell->didTap();
    // The first grab still shows the list, so a second one is needed now that the detail lies over
    // it.
    grab = grabView(host);
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) grab.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/picture_detail.png");
    PictureTranslateDetailView* detail = history->pictureDetailView();
    EXPECT_DOUBLE_EQ(detail->bg1View()->frame().size.width, 280);
    EXPECT_DOUBLE_EQ(detail->bg1View()->frame().size.height, 400);
    const ui::Point panel = detail->bg1View()->convertPointToView(ui::Point(140, 20), host);
    EXPECT_EQ(pixelAt(grab, host, panel), QColor(0xF9, 0xF9, 0xF9));
}

TEST_F(PictureTest, AFileThatIsNoPictureIsRefused) {
    PictureActions actions(host, &tool);
    actions.openPicturePage();
    const QString fake = dir.filePath("fake.png");
    QFile file(fake);
    // The name ends in .png but the content is text, so the refusal must come from reading the
    // file and not from its extension.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is text, not a picture");
    file.close();
    answerOpenPanel(QStringList{fake});
    actions.imgtap2();
    ASSERT_TRUE(waitUntil([&] { return actions.errorView()->superview() == host; }));
    EXPECT_EQ(actions.errorView()->tipLab()->stringValue(), "无法读取该图片");
    // The refused file leaves the page without a picture, as if none had been chosen.
    EXPECT_FALSE(actions.pictureView()->resView()->resImg()->image());
}

TEST_F(PictureTest, PageFormTranslatesIntoItsDetailWindow) {
    PictureTranslationVC page(&tool);
    page.view();
    // A click on the picture with an empty history does nothing.
    page.didTap4();
    // Without any entry the detail keeps an empty model.
    EXPECT_FALSE(page.vc()->model());

    const QImage chosen = patternImage(32, 24, Qt::darkBlue);
    page.selectImg()->setImage(ui::Image(chosen));
    // A damaged picture's toast, then a refusal: the refusal's toast shows
    // its own text, not the one before it.
    json damaged = translatedReply(chosen);
    damaged["result"]["data"]["pasteImg"] = "@@@@";
    service.setReply("/api/Translation/BaiduTanslation", ScriptedReply::json(damaged));
    page.didTap3();
    ASSERT_TRUE(waitUntil([&] { return page.errorView()->superview() == page.view(); }));
    EXPECT_EQ(page.errorView()->tipLab()->stringValue(), "译图无法读取，未保存");
    // The wait below looks for this same view. If the first toast stayed up, that wait would end
    // before the second reply had arrived.
    page.errorView()->removeFromSuperview();
    service.setReply("/api/Translation/BaiduTanslation", ScriptedReply::json(translatedReply(chosen, 1)));
    page.didTap3();
    ASSERT_TRUE(waitUntil([&] { return page.errorView()->superview() == page.view(); }));
    // The reply does carry the message 图片太大, but this page form shows a fixed text for a refusal,
    // unlike the popup.
    EXPECT_EQ(page.errorView()->tipLab()->stringValue(), "提示");
    EXPECT_TRUE(storedPictureHistory().empty());

    service.setReply("/api/Translation/BaiduTanslation", ScriptedReply::json(translatedReply(chosen)));
    for (int i = 0; i < 2; ++i) {
        // Each round waits for exactly one more entry, so the second upload starts after the first
        // has been stored.
        const auto before = storedPictureHistory().size();
        page.didTap3();
        ASSERT_TRUE(waitUntil([&] { return storedPictureHistory().size() == before + 1; }));
    }
    const auto history = storedPictureHistory();
    ASSERT_EQ(history.size(), 2u);
    // New entries go to the end of the list. The detail window must move on to the second one and
    // not keep the first.
    EXPECT_EQ(page.vc()->model()->timeStr, history[1].timeStr);
    EXPECT_TRUE(page.detailWindow()->isVisible());
    // The menus were not touched, so the defaults apply: automatic detection to 中文, sent as
    // from=auto and to=zh.
    EXPECT_EQ(page.vc()->langueLab()->stringValue(), "自动检测 => 中文");
    EXPECT_EQ(service.requestsTo("/api/Translation/BaiduTanslation").last().query.toString(),
              "from=auto&to=zh&paste=1&type=5");

    // The history window lists what was stored in between.
    page.didTap2();
    auto* list = qobject_cast<PictureHistoryVC*>(page.historyWindow()->contentViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->dataArr.size(), 2u);
    page.historyWindow()->close();
    page.detailWindow()->close();
}
