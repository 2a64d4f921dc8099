#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
   // Capacity of fixed name buffers (names, port names, parameter names), terminator included.
   CLAP_NAME_SIZE = 256,

   // Capacity of fixed path buffers (for example a parameter's module path), terminator included.
   CLAP_PATH_SIZE = 1024,
};

#ifdef __cplusplus
}
#endif
