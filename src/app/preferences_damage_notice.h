#pragma once

// Shows the user, once each, what the preferences store could not carry or
// read (an earlier document damaged in places, a store file kept aside), and
// where the original was kept.
void installPreferencesDamageNotice();
