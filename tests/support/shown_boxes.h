#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <vector>

// The message boxes on screen now, as a user sees them (the program's own
// alerts, not a recorder's).
inline std::vector<QMessageBox*> shownBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}
