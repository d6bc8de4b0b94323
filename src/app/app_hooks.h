#pragma once

#include "shell/app_delegate.h"

// What the application delegate starts, from the feature layers: the first
// pages, the audio-device manager, the hot-key actions and the crash reporter.
AppDelegate::Hooks appHooks();

// Lets the REST client reach the user: toasts through the HUD, and the window
// part of a forced sign-out (floating window closed, main window recoloured,
// login page shown).
void installNetworkToolHandlers();

// Installs the pages of the floating subtitle and settings windows and tells
// the subtitle options where the main window is.
void installFeaturePages();

// Fills the home window's launch table with the features on this build: the
// login page after sign-out for now; the feature windows and popups are added
// here as their pages land.
void installHomeLaunchers();

// Lets the sign-in pages load the contact picture through the image
// download cache.
void installSignInPieces();
