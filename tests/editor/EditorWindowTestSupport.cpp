// Only this file sees the X headers (their macros clash with other code).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace vevodovaru::editortest
{
    namespace
    {
        // Without a window manager some of the framework's window property requests fail, which
        // is harmless; Xlib's own handler would end the test program.
        int ignoreXError (::Display*, XErrorEvent*)
        {
            return 0;
        }
    }

    void tolerateXErrors()
    {
        // The framework installs its tolerant handler only in standalone applications.
        static const bool installed = []
        {
            if (auto* symbols = juce::X11Symbols::getInstance())
                symbols->xSetErrorHandler (ignoreXError);
            return true;
        }();
        juce::ignoreUnused (installed);
    }
}
