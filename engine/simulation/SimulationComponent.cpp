#include "simulation/SimulationComponent.h"

#include "effects/Effect.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "scene/ElementType.h"
#include "scene/EngineValues.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace LibVellox {

namespace {

// The clip outline is resampled to about this many points.
constexpr std::uint32_t outlinePointCount = 200;

// Texture units of the extra shades; unit 0 is the sprite's own texture.
constexpr int whitenedUnit = 1;
constexpr int highlightsUnit = 2;
constexpr int whitenedHighlightsUnit = 3;

// The path a stored texture may be read from, or an empty string. Stored paths come from scene files,
// which may come from anywhere: only the program's resources and regular files inside the data folder
// are read. Anything else (another folder, a device, a FIFO that would block the frame) leaves the
// slot empty.
QString loadableTexturePath(const QString &storedPath)
{
    if (storedPath.startsWith(QLatin1String(":/")))
        return storedPath;
    QString folder = QDir::cleanPath(dataPath());
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = QDir::cleanPath(storedPath);
    if (!path.startsWith(folder) || !QFileInfo(path).isFile())
        return {};
    return path;
}

} // namespace

SimulationComponent::SimulationComponent(ElementId strokeId, SimulationtexTextureInfo info)
    : m_associatedStrokeId(strokeId)
    , m_textureInfo(std::move(info))
{
}

SimulationComponent::SimulationComponent() = default;

SimulationComponent::~SimulationComponent() = default;

std::shared_ptr<SimulationComponent> SimulationComponent::ofToothStroke(const SceneElement &stroke)
{
    const ChildList &children = stroke.children();
    if (children.empty() || !children.front() || children.front()->type() != ElementType::SimulationComponent)
        return nullptr;
    return std::dynamic_pointer_cast<SimulationComponent>(children.front());
}

int SimulationComponent::type() const
{
    return ElementType::SimulationComponent;
}

std::shared_ptr<Stroke> SimulationComponent::toothStroke() const
{
    return std::dynamic_pointer_cast<Stroke>(parentElement());
}

void SimulationComponent::initialize()
{
    Sprite::initialize();
    const std::shared_ptr<Stroke> stroke = toothStroke();
    if (!stroke)
        return;
    // Queued: the refit check runs after the stroke's change is complete, never inside it.
    connect(stroke.get(), &Stroke::strokePathModified, this, &SimulationComponent::parentStrokeModified,
        Qt::QueuedConnection);
    connect(stroke.get(), &Stroke::strokeBoundsChanged, this, &SimulationComponent::parentStrokeModified,
        Qt::QueuedConnection);
    if (const auto mix = std::dynamic_pointer_cast<EffectTextureMix>(effect())) {
        connect(mix.get(), &EffectTextureMix::effectValuesChanged, this, &SimulationComponent::effectValuesChanged,
            Qt::QueuedConnection);
    }
    m_initialized = true;
    m_strokePath = stroke->m_path;
    m_needsUpdate = true;
}

void SimulationComponent::setSelected(bool) { }

void SimulationComponent::setWhitenedTexture(const std::shared_ptr<Texture2D> &texture)
{
    m_whitenedTexture = texture;
}

void SimulationComponent::setHighlightsTexture(const std::shared_ptr<Texture2D> &texture)
{
    m_highlightsTexture = texture;
}

void SimulationComponent::setWhitenedHighlightsTexture(const std::shared_ptr<Texture2D> &texture)
{
    m_whitenedHighlightsTexture = texture;
}

void SimulationComponent::setNeedsUpdate(bool needsUpdate)
{
    m_needsUpdate = needsUpdate;
}

void SimulationComponent::parentStrokeModified()
{
    const std::shared_ptr<Stroke> stroke = toothStroke();
    if (stroke && stroke->m_path != m_strokePath)
        m_needsUpdate = true;
}

void SimulationComponent::storeTransform()
{
    m_storedTransforms[storedTransformKey()] = { _scale, _anchor };
}

std::string SimulationComponent::storedTransformKey() const
{
    if (_textureSplit) {
        QString path = _textureSplit->coordinator() ? _textureSplit->coordinator()->photoPath() : QString();
        const QString folder = dataPath();
        if (path.startsWith(folder))
            path.remove(0, folder.size());
        return path.toStdString();
    }
    return std::to_string(_texture ? _texture->name : 0u);
}

void SimulationComponent::notifyTextureUpdated()
{
    const std::shared_ptr<Stroke> stroke = toothStroke();
    emit simulationComponentTextureUpdated(stroke ? stroke->id() : m_associatedStrokeId);
}

void SimulationComponent::loadPendingTextures()
{
    for (std::shared_ptr<Texture2D> *slot :
        { &m_whitenedTexture, &m_highlightsTexture, &m_whitenedHighlightsTexture }) {
        const std::shared_ptr<Texture2D> &texture = *slot;
        if (!texture || texture->path.isEmpty() || texture->loadedFromFile)
            continue;
        const QString path = loadableTexturePath(texture->path);
        *slot = path.isEmpty() ? nullptr : Texture2D::fromFile(path, &filterLinear, &wrapClamp);
    }
}

void SimulationComponent::refitOutline(const Stroke &stroke)
{
    Path<Vector2> outline(stroke.m_path);
    m_strokePath = outline;
    outline.eachPoint([&stroke](Vector2 &point) { point = stroke.mapToScene(point); });
    outline.markDirty();
    outline.setClosed(true);
    outline.SmoothCMR(outlinePointCount);
    if (_pathFills.empty())
        addPathFill(outline, nullptr);
    else
        setPathFillPath(0, outline);
}

float SimulationComponent::lightOfPhoto() const
{
    // The fill lies in a design layer of the content layer whose primary photo the teeth are drawn on.
    for (std::shared_ptr<SceneElement> element = parentElement(); element; element = element->parentElement()) {
        const auto content = std::dynamic_pointer_cast<ContentLayer>(element);
        if (!content)
            continue;
        const std::shared_ptr<Sprite> photo = content->primaryPhoto();
        return photo && photo->textureSplit() ? photo->textureSplit()->photoLight() : 1.0f;
    }
    return 1.0f;
}

void SimulationComponent::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    loadPendingTextures();
    m_photoLight = lightOfPhoto();
    if (!m_initialized)
        initialize();
    if (m_needsUpdate) {
        m_needsUpdate = false;
        // Without a tooth stroke the request is dropped and the outline stays as it is.
        if (const std::shared_ptr<Stroke> stroke = toothStroke())
            refitOutline(*stroke);
    }
    Sprite::Update(panel, drawContext);
}

void SimulationComponent::Render(RenderBuffer *target)
{
    if (m_whitenedTexture)
        gpuDevice->bindTexture(whitenedUnit, m_whitenedTexture);
    if (m_highlightsTexture)
        gpuDevice->bindTexture(highlightsUnit, m_highlightsTexture);
    if (m_whitenedHighlightsTexture)
        gpuDevice->bindTexture(whitenedHighlightsUnit, m_whitenedHighlightsTexture);
    // A shade material is made for a normally lit mouth: on a dim photo it takes the photo's light. A
    // fill cut from the patient's own photo is in that light already.
    const std::shared_ptr<Effect> shading = effect();
    if (m_photoLight >= 1.0f || !shading || shading->effectType() != Effect::TextureMix) {
        Sprite::Render(target);
        return;
    }
    const Color own = _color;
    for (int channel = 0; channel < 3; ++channel)
        _color[size_t(channel)] = std::uint8_t(std::lround(float(own[size_t(channel)]) * m_photoLight));
    Sprite::Render(target);
    _color = own;
}

} // namespace LibVellox
