#include "cloud/FbBridge.h"

QFuture<void> boolToVoid(QFuture<bool> source, QObject *context)
{
    // Waiting on the finished source rethrows an exception stored in it.
    return FbBridge::continueOn(std::move(source), context, [](QFuture<bool> finished) { finished.waitForFinished(); });
}
