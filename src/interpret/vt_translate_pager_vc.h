#pragma once

#include "api/vt_global_option_manager.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"

// The real-time translation page, the content of the floating subtitle
// window. For now it follows the window's options and ends cleanly; the
// option bar, the session and the subtitle rows come with the page itself.
class VtTranslatePagerVC : public ui::ViewController, public TranslateWindowPage {
    Q_OBJECT
public:
    VtTranslatePagerVC();
    ~VtTranslatePagerVC() override;

    // Stops the page: drops its observers. Runs once, when the window closes.
    void teardown() override;

    // Makes the floating subtitle options build their windows with this page.
    static void install();

    // How many option notifications the page has seen (settings and audio source).
    int settingChanges() const { return m_settingChanges; }
    int micChanges() const { return m_micChanges; }

private:
    int m_settingChanges = 0;
    int m_micChanges = 0;
};
