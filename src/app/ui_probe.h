#pragma once

class QString;

// A window map for the test that drives the real program from outside, as a
// user would with the mouse and keyboard: it tells where a text is shown and
// which pages are up, and the test then clicks and types through the X
// server. It reveals only what the screen already shows, to a local socket of
// this account, and only when TOLKARO_UI_PROBE names that socket; otherwise
// nothing is started.
//
// One request per line, one answer per line:
//   pages                        the class names of the visible windows' pages, or "none"
//   key                          the native id of the window that has the keyboard, as
//                                the program knows it, or "none"
//   views                        the class names of every visible view, once each
//   find <text>                  "x y", the screen centre of a visible label, field
//                                (by its text or its placeholder; a password field by
//                                its placeholder only) or button that shows <text>;
//                                the one on top when several do; else "none"
//   rect <class> [in <class>]    "x y w h", the screen rectangle of a visible view of
//                                that class (inside one of the second class); else "none"
//   rects <class> [in <class>]   "x y w h x y w h ...", the rectangles of every such
//                                view, in the order of their windows and views; else "none"
void startUiProbeIfAsked();
