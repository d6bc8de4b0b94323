#pragma once

#include "platform/appkit/geometry.h"
#include "platform/appkit/view.h" // complete type for the window's QPointer<View>
#include "platform/appkit/window.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace ui {
class ViewController;
}
struct TranslateSettingModel;

// The content page of the floating subtitle window: it is told once when the
// window closes, by its close button or by closeTranslateWindow().
class TranslateWindowPage {
public:
    virtual ~TranslateWindowPage() = default;
    virtual void teardown() = 0;
};

// The home page, as far as showMePage() needs it.
class HomePageSelection {
public:
    virtual ~HomePageSelection() = default;
    virtual void setSelectIndex(int index) = 0;
};

// The live options of the floating subtitle window, and the owner of that
// window and of the translation settings window.
//
// Assigning an observed option (isMicRelay, fontSize, isShowBilingual,
// subtitleLines and the three colours) first writes it into the signed-in
// user's stored settings record ("translateSetting" + userId), then announces
// it: "changTranslateSettingMic" for isMicRelay, nothing for backgroundColor
// (which recolours the floating window), "changTranslateSetting" for the rest.
// An assignment of the current value does the same.
class VtGlobalOptionManager : public QObject, public ui::WindowDelegate {
    Q_OBJECT
public:
    static VtGlobalOptionManager& shared();

    // Names of the notifications (object none, no user info).
    static const QString changTranslateSetting;
    static const QString changTranslateSettingMic;

    // A live session of a feature page is running. No side effects.
    bool isTranslate = false;

    bool isMicRelay() const { return m_isMicRelay; }
    void setIsMicRelay(bool value);
    int fontSize() const { return m_fontSize; }
    void setFontSize(int value);
    int isShowBilingual() const { return m_isShowBilingual; }
    void setIsShowBilingual(int value);
    int subtitleLines() const { return m_subtitleLines; }
    void setSubtitleLines(int value);
    QString backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QString& value);
    QString originalTextColor() const { return m_originalTextColor; }
    void setOriginalTextColor(const QString& value);
    QString translationTextColor() const { return m_translationTextColor; }
    void setTranslationTextColor(const QString& value);

    // The floating subtitle window while it exists.
    ui::Window* translateWindow() const { return m_translateWindow; }
    // The translation settings window, built on first access and kept.
    ui::Window* settingWindow();

    // Builds the floating window when absent, applies the stored settings
    // record (when there is one) and brings the window to the front.
    void showTranslateWindow();
    // Closes the floating window, runs its page's teardown and forgets it.
    void closeTranslateWindow();
    // Closes the settings window and forgets it with its pages (the export
    // tab lists the signed-in user's sessions); the next access builds a new
    // one. Every sign-out runs it.
    void closeSettingWindow();
    // Hides the settings window and shows the Me page of the home window.
    void showMePage();

    bool windowShouldClose(ui::Window* window) override;

    // The pages belong to the features above this layer, which install their
    // makers at start-up; until then the windows get an empty page.
    using PageFactory = std::function<ui::ViewController*()>;
    void setTranslatePageFactory(PageFactory factory) { m_translatePageFactory = std::move(factory); }
    void setSettingPageFactory(PageFactory factory) { m_settingPageFactory = std::move(factory); }
    // The application's main window (whose content is the home page).
    void setMainWindowProvider(std::function<ui::Window*()> provider) { m_mainWindow = std::move(provider); }

    // Where the floating window is first placed on a main screen `screenWidth` wide.
    static ui::Rect translateWindowFrame(double screenWidth);

private:
    VtGlobalOptionManager() = default;

    void storeOption(const std::function<void(TranslateSettingModel&)>& change);
    void optionChanged(const std::function<void(TranslateSettingModel&)>& change, const QString& notification);
    void applyBackgroundColor();
    void forgetTranslateWindow();
    ui::ViewController* makePage(const PageFactory& factory) const;

    bool m_isMicRelay = false;
    int m_fontSize = 12;
    int m_isShowBilingual = 2;
    int m_subtitleLines = 1;
    QString m_backgroundColor = QStringLiteral("#1D1E1F");
    QString m_originalTextColor = QStringLiteral("#DEDEDE");
    QString m_translationTextColor = QStringLiteral("#DEDEDE");

    QPointer<ui::Window> m_translateWindow;
    QPointer<ui::Window> m_settingWindow;
    PageFactory m_translatePageFactory;
    PageFactory m_settingPageFactory;
    std::function<ui::Window*()> m_mainWindow;
};
