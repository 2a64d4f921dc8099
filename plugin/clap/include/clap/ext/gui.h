#pragma once

#include "../plugin.h"

static CLAP_CONSTEXPR const char CLAP_EXT_GUI[] = "clap.gui";

// Window systems, as texts for clap_window.api
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WIN32[] = "win32";
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_COCOA[] = "cocoa";
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_X11[] = "x11";
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WAYLAND[] = "wayland";

#ifdef __cplusplus
extern "C" {
#endif

typedef void *clap_hwnd;
typedef void *clap_nsview;
typedef unsigned long clap_xwnd;

// A host window handed to the plug-in; which member is set depends on api.
typedef struct clap_window {
   const char *api;
   union {
      clap_nsview cocoa;
      clap_xwnd x11;
      clap_hwnd win32;
      void *ptr;
   };
} clap_window_t;

typedef struct clap_gui_resize_hints {
   bool can_resize_horizontally;
   bool can_resize_vertically;

   // Only meaningful when both directions can be resized.
   bool preserve_aspect_ratio;
   uint32_t aspect_ratio_width;
   uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Sizes are in physical pixels on X11 and Win32, in logical pixels on Cocoa. Every function is
// [main-thread].
typedef struct clap_plugin_gui {
   bool(CLAP_ABI *is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);

   // Leaves the outputs alone and returns false when the plug-in has no preference.
   bool(CLAP_ABI *get_preferred_api)(const clap_plugin_t *plugin,
                                     const char **api,
                                     bool *is_floating);

   // Creates the user interface; an embedded one is shown in the window given to set_parent.
   bool(CLAP_ABI *create)(const clap_plugin_t *plugin, const char *api, bool is_floating);

   void(CLAP_ABI *destroy)(const clap_plugin_t *plugin);

   // Absolute scale factor (2 means 200 %); false when it is ignored.
   bool(CLAP_ABI *set_scale)(const clap_plugin_t *plugin, double scale);

   bool(CLAP_ABI *get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);

   bool(CLAP_ABI *can_resize)(const clap_plugin_t *plugin);

   bool(CLAP_ABI *get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);

   // Turns the given size into the nearest size the plug-in can take, without resizing.
   bool(CLAP_ABI *adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);

   bool(CLAP_ABI *set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);

   // Embeds the user interface in the host's window.
   bool(CLAP_ABI *set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);

   // Keeps a floating window above the given one.
   bool(CLAP_ABI *set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);

   // Title for a floating window.
   void(CLAP_ABI *suggest_title)(const clap_plugin_t *plugin, const char *title);

   bool(CLAP_ABI *show)(const clap_plugin_t *plugin);

   bool(CLAP_ABI *hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
   // [thread-safe & !floating]
   void(CLAP_ABI *resize_hints_changed)(const clap_host_t *host);

   // [thread-safe & !floating]; true when the host resized its window (and called set_size).
   bool(CLAP_ABI *request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);

   // [thread-safe]
   bool(CLAP_ABI *request_show)(const clap_host_t *host);

   // [thread-safe]
   bool(CLAP_ABI *request_hide)(const clap_host_t *host);

   // A floating window was closed, or the connection to the window system was lost.
   // [thread-safe]
   void(CLAP_ABI *closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

#ifdef __cplusplus
}
#endif
