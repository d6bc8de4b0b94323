#pragma once

#include <functional>

class AiInterviewVC;
namespace ui {
class View;
}  // namespace ui

// What the home window needs to open the interview: the settings panel, whose
// start button runs `start`, and the interview page for the panel's choices.
// The page's window must call AiInterviewVC::stopTranslate() when it closes.
ui::View* makeAiInterviewSetView(std::function<void()> start);
AiInterviewVC* makeAiInterviewPage(ui::View* settingsPanel);
