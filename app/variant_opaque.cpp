// kestrane-opaque: every texel is shown as decoded, no colour-key merge.
#include "app/viewer.h"

extern const bool kViewerKeysColour = false;
