/*
 * Makes the Firebase case provider usable in tests that have no need of scene data or tooth
 * textures. The overrides for those operations all go through one helper, which returns a future
 * that has already failed, so an unexpected call shows up as an error instead of a wait.
 * Everything else, constructors included, comes from the base class.
 */
#pragma once

#include "case/LMCaseDataError.h"
#include "cloud/FirebaseCaseDataProvider.h"

#include <QFuture>

#include <memory>

namespace cloudtest {

// The provider with the content operations these tests never call: each fails its future.
class FrameProvider : public FirebaseCaseDataProvider
{
public:
    using FirebaseCaseDataProvider::FirebaseCaseDataProvider;

    QFuture<QJsonArray> readSceneMetaData() override { return unused<QJsonArray>(); }
    QFuture<QByteArray> readSceneData(const QUuid &) override { return unused<QByteArray>(); }
    QFuture<QByteArray> readSceneDataJson(const QUuid &) override { return unused<QByteArray>(); }
    QFuture<bool> hasSceneFile() override { return unused<bool>(); }
    QFuture<QString> teethTextureLocalPath(const QUuid &) override { return unused<QString>(); }
    QFuture<QString> teethTextureLocalPath(const QUuid &, int, const QString &) override { return unused<QString>(); }
    QFuture<void> writeSceneData(const QUuid &, const QByteArray &) override { return unused<void>(); }
    QFuture<void> writeSceneDataJson(const QUuid &, const QByteArray &) override { return unused<void>(); }
    QFuture<bool> deleteSceneData(const QUuid &) override { return unused<bool>(); }

private:
    // T must match the override's return type, void included. The LMCaseDataError is thrown again
    // when a caller asks the future for its result.
    template<typename T> static QFuture<T> unused()
    {
        return QtFuture::makeExceptionalFuture<T>(LMCaseDataError(QStringLiteral("not used by these tests")));
    }
};

} // namespace cloudtest
