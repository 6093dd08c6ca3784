#pragma once

namespace LibVellox {
class Scene;
}

// Brings a loaded scene to the current layout of its first content layer. The case document runs both
// steps, in this order, on every scene it loads, then places the photos by the calibration; both may
// run on a scene that already has the current layout. std::out_of_range for a scene without content
// layers.

// Older scenes keep their guides (keys 4, 5, 6, 7, 13) directly in the content layer: they move into a
// new guides layer (key 15) under the same keys, and the retired guide under key 8 is dropped. A layer
// that already has its guides layer is left alone.
void migrateGuidesToGuidesLayer(LibVellox::Scene &scene);

// Older scenes keep the lip mask in the smile simulation layer: its mask sprite (key 17), the content
// layer's mouth shadow (key 14) and the stored mouth-mask outline move to the lip-mask layer (key 23),
// which every scene gets, and the guides layer is placed right after it so that the guides are drawn
// above the mask.
void migrateLipMaskToMaskLayer(LibVellox::Scene &scene);
