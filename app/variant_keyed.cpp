// kestrane: magenta texels of the conversion become see-through.
#include "app/viewer.h"

extern const bool kViewerKeysColour = true;
