#include "render/Engine.h"

#include "base/VelloxLogging.h"
#include "buffers/ManagedArray.h"
#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "strokes/Meshing.h"

#include <QLoggingCategory>

#include <cstdint>
#include <vector>

namespace LibVellox {

namespace {

// Every object registered in the registry when the walk begins, in slot order. A deletion moves the
// registry's last entry into the freed slot, so walking the live registry would visit moved entries
// twice or not at all; a copy taken first reaches each object exactly once.
template<class T, std::uint32_t N> std::vector<T *> registeredObjects()
{
    const std::uint32_t count = ManagedArray<T, N>::numElements;
    std::vector<T *> objects;
    objects.reserve(count);
    for (std::uint32_t i = 0; i < count && i < N; ++i) {
        if (T *object = ManagedArray<T, N>::object(i))
            objects.push_back(object);
    }
    return objects;
}

void deleteCurrentDevice()
{
    if (GpuDevice *device = gpuDevice) {
        delete device;
        gpuDevice = nullptr;
    }
}

} // namespace

void initializeEngine(bool constrainedDevice)
{
    if (velloxLoggingCategory().isDebugEnabled())
        qCDebug(velloxLoggingCategory).noquote() << "****** Initializing Vellox ******";
    setQmlEngine(nullptr);

    // The device makes itself current as soon as it is constructed.
    auto *device = new GpuDevice();
    gpuDevice = device;
    device->constrainedDevice = constrainedDevice;

    // The shared vertex buffer's size depends on constrainedDevice, set just above.
    Meshing::initSharedBuffers();
    BufferObject::initStaticQuadBuffer();
    Sprite::initLoadingTexture();

    if (velloxLoggingCategory().isDebugEnabled())
        qCDebug(velloxLoggingCategory).noquote() << "****** Vellox Initialization finished ******";
}

void deinitializeEngine()
{
    // The buffers leave the device's binding records before the device goes.
    Meshing::releaseSharedBuffers();
    deleteCurrentDevice();
    Sprite::releaseLoadingTexture();
}

void shutdownEngine()
{
    for (RenderBuffer *buffer : registeredObjects<RenderBuffer, 256>())
        delete buffer;
    // The meshing buffers are among these; forget the pointers so nothing reaches them again.
    Meshing::sharedVertexBuffer = nullptr;
    Meshing::sharedIndexBuffer = nullptr;
    for (BufferObject *buffer : registeredObjects<BufferObject, 2048>())
        delete buffer;
    deleteCurrentDevice();
}

} // namespace LibVellox
