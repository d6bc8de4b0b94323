#include "account/feek_back_view.h"

#include "account_fixture.h"
#include "platform/appkit/open_panel.h"
#include "shell/custom_button.h"

#include <QFile>

using nlohmann::json;

namespace {

class FeekBackViewTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        popup = new FeekBackView;
        popup->setNetworkTool(&tool);
        popup->showIn(host.content());
        service.setHandler(QStringLiteral("/api/Upload/UploadFileForAsset"), [this](const RecordedRequest&) {
            return ScriptedReply::success(QStringLiteral("https://files.example/%1.jpeg").arg(++uploads).toStdString());
        });
        service.setReply(QStringLiteral("/api/message/AddMessage"), ScriptedReply::success(true));
        ui::OpenPanel::setPresenter([this](const ui::OpenPanel&) -> std::optional<QStringList> {
            if (chosen.isEmpty()) return std::nullopt;
            return QStringList{chosen};
        });
    }
    void TearDown() override {
        ui::OpenPanel::setPresenter({});
        delete popup.data();
        AccountTest::TearDown();
    }

    QString picture(const char* name, QColor colour) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Chooses `path` in the file panel through the add cell and waits until
    // the popup has handled the upload's reply: by default until the
    // address the service gave shows in the strip, else until `handled`.
    void choose(const QString& path, std::function<bool()> handled = {}) {
        chosen = path;
        const int before = int(service.requestsTo(QStringLiteral("/api/Upload/UploadFileForAsset")).size());
        popup->selectImgTap(int(popup->imgArr().size()));
        ASSERT_TRUE(waitUntil([&] {
            return int(service.requestsTo(QStringLiteral("/api/Upload/UploadFileForAsset")).size()) == before + 1;
        }));
        if (!handled) {
            const QStringList accepted{QStringLiteral("https://files.example/%1.jpeg").arg(uploads)};
            handled = [this, accepted] { return popup->imgArr() == accepted; };
        }
        ASSERT_TRUE(waitUntil(handled)) << "the upload's reply was not handled";
    }
    void type(const QString& content, const QString& contact) {
        popup->inputText()->textFiled()->setStringValue(content);
        popup->input1Text()->textFiled()->setStringValue(contact);
    }
    QList<RecordedRequest> sent() const { return service.requestsTo(QStringLiteral("/api/message/AddMessage")); }
    static QStringList keysOf(const json& body) {
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it) keys << QString::fromStdString(it.key());
        keys.sort();
        return keys;
    }

    QPointer<FeekBackView> popup;
    QString chosen;
    int uploads = 0;
};

TEST_F(FeekBackViewTest, TheBodyCarriesThePictureAddressOnlyWhileAPictureIsShown) {
    struct Case {
        const char* name;
        bool pick;
        bool deleteAfter;
        QStringList keys;
    };
    const Case cases[] = {
        {"no picture", false, false, {"content", "mobile"}},
        {"picture", true, false, {"content", "imageUrl", "mobile"}},
        {"picture deleted", true, true, {"content", "mobile"}},
    };
    const QString path = picture("a.png", Qt::red);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        popup->deleteTap();
        popup->showIn(host.content());
        if (c.pick) choose(path);
        if (c.deleteAfter) popup->deleteTap();
        type(QStringLiteral("  好用  "), QStringLiteral("+86 138-0000-0000"));
        clickView(popup->sureBtn());
        ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
        const json body = sent().first().json.value_or(json());
        EXPECT_EQ(keysOf(body), c.keys);
        EXPECT_EQ(body.value("content", ""), "  好用  ");
        EXPECT_EQ(body.value("mobile", ""), "+86 138-0000-0000");
        if (c.keys.contains(QStringLiteral("imageUrl"))) {
            EXPECT_EQ(QString::fromStdString(body.value("imageUrl", "")), popup->imgArr().first());
        }
        ASSERT_TRUE(waitUntil([&] { return popup->superview() == nullptr; })) << "success closes the popup";
        EXPECT_TRUE(waitUntil([&] { return hudText() == QStringLiteral("反馈成功"); }));
        EXPECT_EQ(popup->inputText()->textFiled()->stringValue(), QStringLiteral("  好用  ")) << "texts are kept";
    }
}

TEST_F(FeekBackViewTest, InvalidInputSendsNothing) {
    struct Case {
        const char* content;
        const char* contact;
        const char* message;
    };
    const Case cases[] = {
        {"", "", "请输入反馈内容"},
        {"", "13800000000", "请输入反馈内容"},
        {"内容", "", "请输入联系方式"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact);
        type(QString::fromUtf8(c.content), QString::fromUtf8(c.contact));
        popup->sureTap();
        EXPECT_EQ(hudText(), QString::fromUtf8(c.message));
    }
    settle(100);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(FeekBackViewTest, AnyContactAndBlankTextAreSentAsTyped) {
    // A chat handle is the usual contact; a text of blanks is still a text.
    const std::pair<const char*, const char*> cases[] = {
        {"   ", "wx_zhang-san"}, {"好用", " \t "}, {"好用", "1234"}, {"好用", "@handle on chat"},
    };
    int expected = 0;
    for (const auto& [content, contact] : cases) {
        SCOPED_TRACE(contact);
        type(QString::fromUtf8(content), QString::fromUtf8(contact));
        popup->sureTap();
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return sent().size() == expected; }));
        const json body = sent().last().json.value_or(json());
        EXPECT_EQ(body.value("content", ""), content);
        EXPECT_EQ(body.value("mobile", ""), contact);
        ASSERT_TRUE(waitUntil([&] { return !popup->isSubmitting(); }));
    }
}

TEST_F(FeekBackViewTest, OneSubmissionAtATime) {
    service.setReply(QStringLiteral("/api/message/AddMessage"), ScriptedReply::refusal(QStringLiteral("稍后再试")).held());
    type(QStringLiteral("内容"), QStringLiteral("a@example.com"));
    popup->sureTap();
    popup->sureTap();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    settle(100);
    EXPECT_EQ(sent().size(), 1);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !popup->isSubmitting(); }));
    EXPECT_EQ(popup->superview(), host.content()) << "a refusal keeps the popup open";
    popup->sureTap();
    EXPECT_TRUE(waitUntil([&] { return sent().size() == 2; }));
    service.releaseHeld();
}

TEST_F(FeekBackViewTest, PicturesEnterTheStripOnlyWhenTheServiceAcceptsThem) {
    choose(picture("first.png", Qt::red));
    ASSERT_EQ(popup->imgArr(), QStringList{QStringLiteral("https://files.example/1.jpeg")});
    ASSERT_EQ(popup->imgImgArr().size(), 1u);
    EXPECT_EQ(popup->collectionView()->numberOfItemsInSection(0), 2);

    const RecordedRequest upload = service.requestsTo(QStringLiteral("/api/Upload/UploadFileForAsset")).first();
    ASSERT_EQ(upload.parts.size(), 1);
    EXPECT_EQ(upload.parts[0].name, QStringLiteral("file"));
    EXPECT_EQ(upload.parts[0].fileName, QStringLiteral("file.jpeg"));
    EXPECT_EQ(upload.parts[0].contentType, "image/jpeg");
    EXPECT_FALSE(QImage::fromData(upload.parts[0].data, "JPEG").isNull());

    // A second picture whose upload is refused leaves the first in place.
    service.setReply(QStringLiteral("/api/Upload/UploadFileForAsset"), ScriptedReply::refusal(QStringLiteral("太大")));
    choose(picture("second.png", Qt::blue), [this] { return toasts.contains(QStringLiteral("太大")); });
    EXPECT_EQ(popup->imgArr(), QStringList{QStringLiteral("https://files.example/1.jpeg")});
    EXPECT_EQ(popup->imgImgArr()[0].bitmap().pixelColor(1, 1), QColor(Qt::red));

    // An accepted upload that names no address gives the feedback nothing to
    // point at: the first picture stays and the user is told.
    for (const json& result : {json(nullptr), json(""), json(42)}) {
        SCOPED_TRACE(result.dump());
        service.setReply(QStringLiteral("/api/Upload/UploadFileForAsset"), ScriptedReply::success(result));
        ProgressHUD::showText(QStringLiteral("-"));  // so that the next message is seen arriving
        choose(picture("third.png", Qt::green), [] { return hudText() == QStringLiteral("图片上传失败"); });
        EXPECT_EQ(popup->imgArr(), QStringList{QStringLiteral("https://files.example/1.jpeg")});
        EXPECT_EQ(popup->imgImgArr()[0].bitmap().pixelColor(1, 1), QColor(Qt::red));
        EXPECT_EQ(hudText(), QStringLiteral("图片上传失败"));
    }

    // A file that is no picture uploads nothing.
    const QString bogus = dir.filePath(QStringLiteral("bogus.png"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const int before = int(service.requestsTo(QStringLiteral("/api/Upload/UploadFileForAsset")).size());
    popup->uploadImageAt(bogus);
    EXPECT_EQ(hudText(), QStringLiteral("图片读取失败"));
    settle(100);
    EXPECT_EQ(int(service.requestsTo(QStringLiteral("/api/Upload/UploadFileForAsset")).size()), before);

    // A click on the picture cell opens no panel; cancelling the panel changes nothing.
    chosen.clear();
    popup->selectImgTap(0);
    popup->selectImgTap(1);
    settle(50);
    EXPECT_EQ(popup->imgArr().size(), 1);
}

}  // namespace
