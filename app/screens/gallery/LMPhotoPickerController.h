#pragma once

#include <QQuickItem>
#include <QString>

#include <memory>
#include <QtQml/qqmlregistration.h>

class PhotoPickerPlatformImpl;

// The item through which a page asks the platform for a photo from a source and learns the chosen image's
// path. The picking is the platform picker's, made on first use and kept for the item's life.
class LMPhotoPickerController : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY imagePathChanged FINAL)

public:
    enum Source {
        Camera = 0,
        PhotoLibrary = 1,
        FileProvider = 2,
    };
    Q_ENUM(Source)

    explicit LMPhotoPickerController(QQuickItem *parent = nullptr);
    ~LMPhotoPickerController() override;

    QString imagePath();
    // The platform picker in use; null before the first open or imagePath read.
    const PhotoPickerPlatformImpl *platformPicker() const { return m_platformPicker.get(); }

public slots:
    // True when the platform started a pick.
    bool open(Source source);

signals:
    void imagePathChanged();

private:
    PhotoPickerPlatformImpl &ensurePlatformPicker();

    std::unique_ptr<PhotoPickerPlatformImpl> m_platformPicker;
};
