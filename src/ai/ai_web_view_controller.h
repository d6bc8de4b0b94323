#pragma once

#include "ai/ai_stream_view_model.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/view_controller.h"
#include "platform/web/web_view.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>

class FNetworkTool;
class SQLiteDataManager;

namespace ui {
class Button;
class ScrollView;
class TextField;
}  // namespace ui

// The AI chat panel: the chat page (qrc:/web/index.html) in a web view above
// a native input bar. The controller runs the page's six functions through
// short scripts and takes three script messages from it ("reportMessage",
// "copyMessage", "openUrl") through window.Android. sendMessage,
// receiveMessage, handleReceiveComplete and handleReceiveError each name
// their turn (the stored row id), so with several questions in flight every
// answer's text, end and error, and so its copy and report buttons, belong
// to its own row.
//
// The bridge works only for our own page: the main frame may show nothing
// else, frames get no shim, and a message counts only while the main frame
// is on the page.
class AIWebViewController : public ui::ViewController,
                            private web::WebViewNavigationDelegate,
                            private ui::TextViewDelegate {
    Q_OBJECT
public:
    // `store` and `networkTool`: the shared ones when none are given.
    explicit AIWebViewController(SQLiteDataManager* store = nullptr,
                                 AIStreamViewModel::ScheduleAfter scheduleAfter = {},
                                 FNetworkTool* networkTool = nullptr, QObject* parent = nullptr);
    ~AIWebViewController() override;

    static const QUrl pageUrl;
    // window.Android, injected at document start.
    static const QString userScript;

    QPointer<web::WebView> webView;
    AIStreamViewModel* viewModel = nullptr;
    std::function<void()> logoutBlock;
    QPointer<ui::View> inputBar;
    QPointer<ui::ScrollView> scrollView;
    QPointer<ui::TextView> textView;
    QPointer<ui::TextField> placeholderLabel;
    QPointer<ui::Button> sendButton;
    double inputBarHeight = 56;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;
    void viewDidAppear() override;

    // The send button's action.
    void sendMessage();
    // Empties the page and the stored conversation (the header's clean button).
    void clearHistory();

    // The page's requests, as they arrive from the web view.
    void didReceiveScriptMessage(const web::ScriptMessage& message);

private:
    void setupWebView();
    void setupInputBar();
    void loadLocalPage();
    void bindViewModel();
    void runScript(const QString& script);
    void focusInput();
    static bool isOwnPage(const QUrl& url);

    bool webViewShouldNavigate(const QUrl& url, bool isMainFrame) override;
    void webViewDidFinishNavigation(const QUrl& url) override;
    bool textViewShouldChangeTextInRange(ui::TextView* view, ui::TextRange range, const QString& replacement) override;
    void textDidChange(ui::TextView* view) override;

    SQLiteDataManager* store_;
    FNetworkTool* networkTool_;
    // Until the page's first load has ended, its calls wait here: before
    // then its functions may not exist yet, and the load's end puts the
    // stored conversation in, which starts the page over. The turns these
    // calls open are left out of that conversation, so they show once.
    bool pageLoaded_ = false;
    QStringList heldScripts_;
    QSet<qint64> heldTurns_;
};
