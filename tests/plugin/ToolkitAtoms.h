#pragma once

#include <initializer_list>

namespace vevodovaru::test
{
    // The window-manager atoms that a host's GUI toolkit (Qt, GTK) creates on the display when it
    // starts, so that they exist even where no window manager runs. The framework's window code
    // only looks them up, and asks for properties of atom 0 when they are missing: an X error that
    // ends a host keeping Xlib's default error handling. A test host creates them as a real host
    // would, and then keeps Xlib's default handling itself.
    template <typename Display, typename InternAtom>
    void internToolkitAtoms (Display* display, InternAtom internAtom)
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE",
                                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            internAtom (display, name, 0);
    }
}
