#pragma once

#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>

#include <memory>

class LMCaseFile;

// The "thumbnails" image provider: photo thumbnails of the cases open in the program, as
// "<case id>/photos/<photo file name>/<stamp>" or "<case id>/requiredPhoto/<slot>/<stamp>" (slot -1: an
// empty image). One per process; the QML engine owns it once registered. Requests run on the engine's
// image-loading thread, registrations on the GUI thread.
class LMCaseThumbnailImageProvider : public QQuickImageProvider
{
public:
    // The process-wide provider, made on the first call; null once it has been destroyed, until the next
    // QML engine asks for one with forEngine (a case closed while the program shuts down registers nowhere).
    static LMCaseThumbnailImageProvider *instance();
    // The provider a new QML engine registers, which then owns it: the live one, or a new one once an
    // earlier engine (a program window closed before this one) has destroyed its own.
    static LMCaseThumbnailImageProvider *forEngine();

    ~LMCaseThumbnailImageProvider() override;

    // Registers the case under its id; nothing for an empty pointer. The registry holds no ownership.
    void addCase(const std::shared_ptr<LMCaseFile> &caseFile);
    void removeCase(const QString &caseId);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    LMCaseThumbnailImageProvider();

    // Guards m_cases.
    QMutex m_registryMutex;
    // By braced case-id text.
    QHash<QString, std::weak_ptr<LMCaseFile>> m_cases;
};
