#pragma once

#include <QString>
#include <optional>

namespace ui {

// The general pasteboard (the system clipboard), for text.
class Pasteboard {
public:
    static Pasteboard& general();

    // Empties the pasteboard; gives the new change count.
    int clearContents();
    bool setString(const QString& text);
    std::optional<QString> string() const;
    int changeCount() const { return changeCount_; }

private:
    Pasteboard() = default;
    int changeCount_ = 0;
};

}  // namespace ui
