#pragma once

// The telephone country codes offered when a user enters a mobile number.

#include <QList>
#include <QMap>
#include <QString>

// One row: "name" (display name) and "code" (dialling code, digits only).
using CountryRow = QMap<QString, QString>;

// Every row, ascending by the numeric code; rows with equal codes keep their
// order in the table. Built anew at each call.
QList<CountryRow> countryCodeList();

// The picker texts: element i is row i's name, then "+", then its code.
QStringList countryCodeStrings();
