#include "api/vt_global_option_manager.h"

#include "store/defaults.h"
#include "api/translate_setting_model.h"
#include "common/color_from_hex.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"

const QString VtGlobalOptionManager::changTranslateSetting = QStringLiteral("changTranslateSetting");
const QString VtGlobalOptionManager::changTranslateSettingMic = QStringLiteral("changTranslateSettingMic");

namespace {

const QString kAqua = QStringLiteral("NSAppearanceNameAqua");

} // namespace

VtGlobalOptionManager& VtGlobalOptionManager::shared() {
    // Lives to the end of the process; its windows are never torn down at exit.
    static auto* instance = new VtGlobalOptionManager;
    return *instance;
}

// ---- options ----------------------------------------------------------------

void VtGlobalOptionManager::storeOption(const std::function<void(TranslateSettingModel&)>& change) {
    Defaults& defaults = Defaults::shared();
    if (!defaults.get(Defaults::translateSettingKey()))
        defaults.set(Defaults::translateSettingKey(), TranslateSettingModel());
    TranslateSettingModel record = defaults.get(Defaults::translateSettingKey()).value_or(TranslateSettingModel());
    change(record);
    defaults.set(Defaults::translateSettingKey(), record);
}

void VtGlobalOptionManager::optionChanged(const std::function<void(TranslateSettingModel&)>& change,
                                          const QString& notification) {
    storeOption(change);
    ui::NotificationCenter::defaultCenter().post(notification);
}

void VtGlobalOptionManager::setIsMicRelay(bool value) {
    m_isMicRelay = value;
    optionChanged([value](TranslateSettingModel& r) { r.isMicRelay = value; }, changTranslateSettingMic);
}

void VtGlobalOptionManager::setFontSize(int value) {
    m_fontSize = value;
    optionChanged([value](TranslateSettingModel& r) { r.fontSize = value; }, changTranslateSetting);
}

void VtGlobalOptionManager::setIsShowBilingual(int value) {
    m_isShowBilingual = value;
    optionChanged([value](TranslateSettingModel& r) { r.isShowBilingual = value; }, changTranslateSetting);
}

void VtGlobalOptionManager::setSubtitleLines(int value) {
    m_subtitleLines = value;
    optionChanged([value](TranslateSettingModel& r) { r.subtitleLines = value; }, changTranslateSetting);
}

void VtGlobalOptionManager::setOriginalTextColor(const QString& value) {
    m_originalTextColor = value;
    optionChanged([value](TranslateSettingModel& r) { r.originalTextColor = value; }, changTranslateSetting);
}

void VtGlobalOptionManager::setTranslationTextColor(const QString& value) {
    m_translationTextColor = value;
    optionChanged([value](TranslateSettingModel& r) { r.translationTextColor = value; }, changTranslateSetting);
}

void VtGlobalOptionManager::setBackgroundColor(const QString& value) {
    m_backgroundColor = value;
    storeOption([value](TranslateSettingModel& r) { r.backgroundColor = value; });
    applyBackgroundColor();
}

void VtGlobalOptionManager::applyBackgroundColor() {
    if (!m_translateWindow)
        return;
    // A colour text that is not hexadecimal leaves the window as it is.
    if (auto color = colorFromHexString(m_backgroundColor, 1))
        m_translateWindow->setBackgroundColor(color->withAlphaComponent(0.7));
}

// ---- floating window --------------------------------------------------------

ui::Rect VtGlobalOptionManager::translateWindowFrame(double screenWidth) {
    return ui::Rect((screenWidth - 900) * 0.5, 100, 900, 200);
}

ui::ViewController* VtGlobalOptionManager::makePage(const PageFactory& factory) const {
    ui::ViewController* page = factory ? factory() : nullptr;
    return page ? page : new ui::ViewController;
}

void VtGlobalOptionManager::showTranslateWindow() {
    if (!m_translateWindow) {
        const double screenWidth = ui::Screen::main() ? ui::Screen::main()->frame().size.width : 900;
        const ui::Rect frame = translateWindowFrame(screenWidth);
        auto* window = new ui::Window(frame, ui::StyleMask::titled | ui::StyleMask::closable |
                                                 ui::StyleMask::resizable);
        window->setAppearanceName(kAqua);
        window->setReleasedWhenClosed(false);
        window->setOpaque(false);
        window->setTitlebarAppearsTransparent(true);
        window->setDelegate(this);
        window->setFrame(frame, true);
        m_translateWindow = window;
        applyBackgroundColor();
        window->setContentViewController(makePage(m_translatePageFactory));
    }

    if (auto record = Defaults::shared().get(Defaults::translateSettingKey())) {
        setFontSize(record->fontSize);
        setIsMicRelay(record->isMicRelay);
        setSubtitleLines(record->subtitleLines);
        setIsShowBilingual(record->isShowBilingual);
        setBackgroundColor(record->backgroundColor);
        setOriginalTextColor(record->originalTextColor);
        setTranslationTextColor(record->translationTextColor);
    }

    // Brings back a miniaturised window and orders a new one on screen.
    m_translateWindow->deminiaturize();
    m_translateWindow->makeKeyAndOrderFront();
}

void VtGlobalOptionManager::forgetTranslateWindow() {
    // The window is released once nothing holds it; it may still be closing.
    if (m_translateWindow)
        m_translateWindow->deleteLater();
    m_translateWindow = nullptr;
}

void VtGlobalOptionManager::closeTranslateWindow() {
    if (ui::Window* window = m_translateWindow) {
        window->close(); // does not ask windowShouldClose, so the teardown below runs once
        if (auto* page = dynamic_cast<TranslateWindowPage*>(window->contentViewController()))
            page->teardown();
    }
    forgetTranslateWindow();
}

bool VtGlobalOptionManager::windowShouldClose(ui::Window* window) {
    if (!m_translateWindow || window != m_translateWindow)
        return true;
    if (auto* page = dynamic_cast<TranslateWindowPage*>(window->contentViewController()))
        page->teardown();
    forgetTranslateWindow();
    return true;
}

// ---- settings window and Me page ------------------------------------------

ui::Window* VtGlobalOptionManager::settingWindow() {
    if (!m_settingWindow) {
        const ui::Rect frame(0, 0, 900, 500);
        auto* window = new ui::Window(frame, ui::StyleMask::titled | ui::StyleMask::closable |
                                                 ui::StyleMask::miniaturizable | ui::StyleMask::resizable);
        window->setTitle(QString());
        window->setAppearanceName(kAqua);
        window->setReleasedWhenClosed(false);
        window->setOpaque(false);
        window->setTitlebarAppearsTransparent(true);
        window->setFrame(frame, true);
        window->center();
        window->setBackgroundColor(ui::Color::rgb(240 / 255.0, 248 / 255.0, 246 / 255.0, 1));
        window->setContentViewController(makePage(m_settingPageFactory));
        m_settingWindow = window;
    }
    return m_settingWindow;
}

void VtGlobalOptionManager::closeSettingWindow() {
    QPointer<ui::Window> window = m_settingWindow;
    m_settingWindow = nullptr;
    if (!window) return;
    window->close();
    window->deleteLater();
}

void VtGlobalOptionManager::showMePage() {
    settingWindow()->close();
    ui::Window* mainWindow = m_mainWindow ? m_mainWindow() : nullptr;
    if (!mainWindow)
        return;
    if (auto* home = dynamic_cast<HomePageSelection*>(mainWindow->contentViewController()))
        home->setSelectIndex(1);
    mainWindow->deminiaturize();
    mainWindow->makeKeyAndOrderFront();
}
