/*
 * Sizes the target of a box pick and turns the pixels read back from it into elements, with plain
 * arithmetic and no GPU calls. The functions work on their arguments alone and store nothing
 * between calls. In resolve, the pixel scan gathers candidates with a distance score, which are
 * sorted once at the end; the scan visits every pixel, so its cost grows with the target that
 * boxTarget keeps small.
 */
#include "render/PickResolver.h"

#include "math/ScalarMath.h"
#include "scene/SceneElement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace LibVellox {

namespace {
// 1 / 128: the box pick's longest side in pixels.
constexpr float boxScaleStep = 0.0078125f;
// Pick colours are 128 + 256 k; the content layer itself (k = 0) and the cleared background stay below.
constexpr std::uint32_t firstElementValue = 257;
} // namespace

PickResolver::BoxTarget PickResolver::boxTarget(const Vector2 &offset)
{
    // Full sides in whole pixels, the fraction dropped. For an offset of (100, 30) the sides are
    // 200 and 60, the scale is 200 / 128 = 1.5625, and the target becomes 128 x 38.
    const unsigned w = unsigned(std::fabs(offset.x) * 2.0f);
    const unsigned h = unsigned(std::fabs(offset.y) * 2.0f);
    BoxTarget target;
    target.scale = std::max(std::max(float(w) * boxScaleStep, float(h) * boxScaleStep), 1.0f);
    const int width = int(roundHalfAway(float(w) / target.scale));
    const int height = int(roundHalfAway(float(h) / target.scale));
    target.width = width < 2 ? 1 : width;
    target.height = height < 2 ? 1 : height;
    return target;
}

std::vector<std::shared_ptr<SceneElement>> PickResolver::resolve(const std::uint8_t *rgba, int width, int height,
    const std::function<std::shared_ptr<SceneElement>(int)> &elementAtPickIndex)
{
    struct Candidate
    {
        std::shared_ptr<SceneElement> element;
        int score;
    };
    std::vector<Candidate> candidates;
    // The last element looked up, so that the many pixels of one shape cost one lookup.
    std::uint32_t lastValue = 0;
    std::shared_ptr<SceneElement> lastElement;

    const int centreX = width / 2;
    const int centreY = height / 2;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::uint8_t *p = rgba + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
            // The first byte is the lowest: the bytes 128, 1, 0, 0 give 384, which names pick
            // index (384 >> 8) - 1 = 0.
            const std::uint32_t value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                | (std::uint32_t(p[3]) << 24);
            if (value < firstElementValue)
                continue;
            // lastValue starts at 0, which the test above rejects, so the first pixel that names
            // an element is looked up. A null result is remembered as well.
            if (value != lastValue) {
                lastValue = value;
                lastElement = elementAtPickIndex(int(value >> 8) - 1);
            }
            if (!lastElement)
                continue;
            const int score = std::abs(column - centreX) + std::abs(row - centreY);
            auto found = std::find_if(
                candidates.begin(), candidates.end(), [&](const Candidate &c) { return c.element == lastElement; });
            if (found == candidates.end())
                candidates.push_back({ lastElement, score });
            else if (score < found->score)
                found->score = score;
        }
    }

    // Stable, so elements at equal distance keep the order in which the scan met them.
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) { return a.score < b.score; });
    std::vector<std::shared_ptr<SceneElement>> result;
    result.reserve(candidates.size());
    for (auto &candidate : candidates)
        result.push_back(std::move(candidate.element));
    return result;
}

bool PickResolver::hasInactiveAncestor(const std::shared_ptr<SceneElement> &element)
{
    // Starts at the parent: the element's own state does not count, and a null element gives
    // false.
    for (std::shared_ptr<SceneElement> parent = element ? element->parentElement() : nullptr; parent;
         parent = parent->parentElement()) {
        if (!parent->isActive())
            return true;
    }
    return false;
}

} // namespace LibVellox
