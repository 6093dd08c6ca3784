#pragma once

namespace LibVellox {

class ContentLayer;

// Gives the target layer's midline and proportion guide the place of those of the source layer (the
// frontal photo's), and locks them, so that another photo shows the same guides. Both sides are looked
// up in the layers' guides layers; a guide missing on either side is skipped.
void carryGuidesOver(ContentLayer &source, ContentLayer &target);

} // namespace LibVellox
