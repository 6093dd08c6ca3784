#pragma once

#include <QByteArray>
#include <QString>

namespace LibVellox {
class SynchronizingScene;
}

// The stored forms of a case's scenes, by scene data type (LMCaseDataKeys::sceneDataType...): "c_pbin"
// is the scene's portable binary archive, "c_json" its JSON archive under "theScene".

// The payload of the scene in that form, written under the scene's lock. Empty for any other data type
// (compared exactly), for an empty handle, and when the stream failed; an archive's own exception (an
// unregistered class) passes through.
QByteArray serializeScene(const QString &sceneDataType, const LibVellox::SynchronizingScene &scene);

// A new scene read from the payload. Throws std::runtime_error "Unsupported Format" for any other data
// type, and the archive's cereal::Exception for a payload that does not read.
LibVellox::SynchronizingScene deserializeScene(const QString &sceneDataType, const QByteArray &payload);
