#pragma once

class QWindow;

// Asks the window manager to leave `window` out of the task bar (the
// _NET_WM_STATE_SKIP_TASKBAR state of the X11 window-manager hints). Call it
// while the window is not shown: the manager reads the state when the window
// is mapped. Elsewhere than on X11 there is no such hint and nothing is done.
void keepOutOfTaskbar(QWindow* window);
