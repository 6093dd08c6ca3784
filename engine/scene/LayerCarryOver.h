#pragma once

namespace LibVellox {

class SceneContentLayer;

// What the frontal content layer lends the occlusal and twelve o'clock layers when one of them becomes
// active: its midline and proportion guide (Scene::setActiveContentLayer). The guides, a later folder,
// set it when the engine starts (registerEngineParts); until then nothing is carried. Any thread.
using GuideCarryOver = void (*)(SceneContentLayer &frontal, SceneContentLayer &target);

// Replaces an earlier one; null carries nothing.
void setGuideCarryOver(GuideCarryOver carry);
GuideCarryOver guideCarryOver();

} // namespace LibVellox
