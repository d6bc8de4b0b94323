#pragma once

#include "api/server_line.h"
#include "platform/appkit/view.h"

#include <memory>
#include <vector>

class CustomButtonView;
class ExclusiveSelectionGroup;
class ServerLineList;

// The server-line chooser: one option card per line, with its measured
// latency, in rows of three. Picking a card points the REST client at that
// line and stores the choice (see ServerLineList).
class NetChannelView : public ui::View {
    Q_OBJECT
public:
    explicit NetChannelView(const ui::Rect& frame = {});
    ~NetChannelView() override;

    std::shared_ptr<ExclusiveSelectionGroup> deviceSelectionGroup;
    std::vector<CustomButtonView*> deviceButtons;
    const std::vector<ServerLine>& hostArrList() const;

    // Fetches the line list; the cards are built when it arrives and again
    // when the latency probes are done. The system settings page calls it
    // each time it is shown.
    void loadLines();
    void rebuildButtons(const std::vector<ServerLine>& lines);
    void layoutButtons();
    void measureLatency();
    void selectLine(int index);

    ServerLineList& lineList() const { return *m_lineList; }

private:
    ServerLineList* m_lineList;
};
