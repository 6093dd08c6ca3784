// The fields every drag handle stores after its sprite part: "UserData" (signed 32-bit) and
// "AllowMagnifier". The drag in progress is not stored: a loaded handle is idle.

#include "primitives/ControlPointBase.h"

#include "serialization/VelloxArchives.h"

namespace LibVellox {

template<class Archive> void ControlPointBase::saveHandle(Archive &archive) const
{
    archive(cereal::make_nvp("UserData", userData), cereal::make_nvp("AllowMagnifier", allowMagnifier));
}

template<class Archive> void ControlPointBase::loadHandle(Archive &archive)
{
    archive(cereal::make_nvp("UserData", userData), cereal::make_nvp("AllowMagnifier", allowMagnifier));
    lastScenePoint = Vector2(0.0f, 0.0f);
    trackedTouchId = noTouchId;
}

template void ControlPointBase::saveHandle<cereal::JSONOutputArchive>(cereal::JSONOutputArchive &) const;
template void ControlPointBase::saveHandle<cereal::PortableBinaryOutputArchive>(
    cereal::PortableBinaryOutputArchive &) const;
template void ControlPointBase::loadHandle<cereal::JSONInputArchive>(cereal::JSONInputArchive &);
template void ControlPointBase::loadHandle<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive &);

} // namespace LibVellox
