#pragma once
// Bringing the window forward when the app is asked for (a second start, the bus's Activate, the
// tray, a notification). On X11 a window may take the keyboard focus only with a timestamp newer
// than the last focus change; Qt has only the time of the last event it saw, which is older than
// whatever the person did meanwhile in another window. This asks the server for its time and
// activates the window with it: through the window manager where one runs, directly where none
// does.

class QWindow;

// Once the window is on screen (it may just have been shown); nothing outside X11.
void kivTakeFocus(QWindow* window);
