#pragma once

#include "store/defaults.h"

#include <QString>

// Shows the user, once each, what the preferences store could not carry or
// read (an earlier document damaged in places, a store file kept aside), and
// where the original was kept. The alert holds nothing back: the start goes
// on, and the first window comes with the alert above it.
void installPreferencesDamageNotice();

// The alert's title: what became of the settings.
QString preferencesDamageTitle(Defaults::DamageLoss loss);
