#pragma once

#include <functional>

namespace ui {
class View;
class ViewController;
}  // namespace ui

// A feature page for a window of its own, and how to stop its session.
struct FeaturePage {
    ui::ViewController* page = nullptr;  // the window takes it
    std::function<void()> stop;          // stops the page's running work; may be empty
};

// How the home window reaches the features it opens. The features live in
// their own folders above the shell and below the app; the app fills this
// table at start-up, so that no feature links the home window and the home
// window links no feature. An entry left empty opens nothing.
struct HomeFeatureLaunchers {
    // Window pages: screen translation, headphones translation, speech
    // recognition, meeting.
    std::function<FeaturePage()> makeScreenPage;
    std::function<FeaturePage()> makeHeadphonesPage;
    std::function<FeaturePage()> makeSpeechPage;
    std::function<FeaturePage()> makeMeetingPage;
    // The interview page for the choices of its settings popup.
    std::function<FeaturePage(ui::View* settingsPopup)> makeInterviewPage;

    // Popups laid over the home window; each closes itself.
    std::function<ui::View*()> makeDocumentPopup;
    std::function<ui::View*()> makePicturePopup;
    std::function<ui::View*()> makeContactPopup;
    // The interview settings popup; `start` opens the interview window.
    std::function<ui::View*(std::function<void()> start)> makeInterviewSetPopup;

    // Pages of the page area.
    std::function<ui::ViewController*()> makeMePage;
    std::function<ui::ViewController*()> makeSettingPage;
    // The AI chat page; `logout` signs out (the page calls it when it finds
    // no login token). clearAIChat clears the given chat page.
    std::function<ui::ViewController*(std::function<void()> logout)> makeAIChatPage;
    std::function<void(ui::ViewController*)> clearAIChat;
    // The customer-service chat page of banner kind 11.
    std::function<ui::ViewController*()> makeCustomerChatPage;
    // The login page shown after sign-out.
    std::function<ui::ViewController*()> makeLoginPage;

    // The table the app fills; every new home window copies it.
    static HomeFeatureLaunchers& shared();
};
