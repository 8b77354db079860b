#include "platform/linux/x11/X11ClipboardMemory.h"

#include <X11/Xlib.h>

namespace murmo {

void freeXlibMemory(void* memory) { XFree(memory); }

}  // namespace murmo
