#pragma once

#include "strokes/Meshing.h"
#include "strokes/Stroke.h"

#include <cstdint>
#include <ctime>
#include <memory>

namespace LibVellox {

class Scene;
class Sprite;

// One smudge on a photo: a stroke, child of the photo sprite it smudges, that paints along its path a
// copy of a small square of the photo cut out around where the user's drag began. Its brush's sample
// parameters ("texParams") say where and how; the stroke itself cuts the square out during an update,
// by drawing the photo once, offscreen, into a texture that becomes the brush's first texture. Until it
// has done so it draws nothing. The square is never stored: a loaded stroke takes it again.
//
// A sample is taken only when the parent is a tiled photo in a scene whose tiles are all generated,
// the photo shows opaque white, the sample size is 1..min(4096, the device's texture limit) texels on
// both axes, no offscreen draw runs on the document's draw context, and enough processor time has
// passed since the last sample of any smudge (more than 0.1 s on a constrained device, any advance
// elsewhere). The photo visits a private scene for the draw and returns to its own parent at its own
// index, in the pose and colour it had.
//
// GUI thread only, inside the document scene's update pass with the OpenGL context current. The
// process-wide sampling state (the offscreen draw context, the last sample's clock reading, the
// processor clock) is touched on that thread only.
class DistortionStroke : public Stroke
{
    Q_OBJECT

public:
    // The processor clock, in CLOCKS_PER_SEC ticks per second.
    using ProcessorClock = std::clock_t (*)();

    static constexpr std::uint32_t maxSampleSize = 4096;
    // The colour of the parts of a sample that lie outside the photo.
    static constexpr PackedColor outsidePhotoColor = packColor(112, 128, 144, 255);

    explicit DistortionStroke(int meshingType = Meshing::CMRSpline);
    ~DistortionStroke() override;

    int type() const override;
    // Exactly the stroke's drawing once sampled; nothing at all (children included) before.
    void Render(RenderBuffer *target) override;
    // Takes the sample when it is due, then updates as a stroke.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    // A brush exists and its first texture is a sample.
    bool isSampled() const;

    // Replaces the processor clock the sample spacing is measured with; null restores std::clock.
    static void setProcessorClock(ProcessorClock clock);

    // Only the stroke record; no class version is registered, so archives carry version 0.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    // The photo this stroke would sample now, or null when a sample is not due.
    std::shared_ptr<Sprite> photoDueForSample(const std::shared_ptr<const RenderPanel> &panel) const;
    void takeSample(const std::shared_ptr<Sprite> &photo, const std::shared_ptr<const RenderPanel> &panel);

    // The stage on which the photo is drawn while the sample is taken; one content layer, never shown.
    std::shared_ptr<Scene> m_sampleScene;
};

} // namespace LibVellox
