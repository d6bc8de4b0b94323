#pragma once

#include <QString>

// One plain diagnostic line of the socket tools on standard output.
void socketPrint(const QString& line);
