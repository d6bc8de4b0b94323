#include "ai/ai_interview_launch.h"

#include "ai/ai_interview_set_view.h"
#include "ai/ai_interview_vc.h"

ui::View* makeAiInterviewSetView(std::function<void()> start) {
    auto* panel = new AiInterviewSetView;
    panel->startBlock = std::move(start);
    return panel;
}

AiInterviewVC* makeAiInterviewPage(ui::View* settingsPanel) {
    auto* panel = qobject_cast<AiInterviewSetView*>(settingsPanel);
    return new AiInterviewVC(panel ? std::optional<AIInterviewModel>(panel->startAIModel()) : std::nullopt);
}
