#pragma once

#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class CasePhotoEntry;
class QJsonArray;

// The photo slots of one case as QML lists them: the standard slots (frontal smile, retracted,
// occlusal, 12 o'clock, profiles, buccal views) and the user's own photos, one CasePhotoEntry each,
// keyed by image tag. The case document owns the model, fills it from the case information and pushes
// photo changes into it; the model does no file work.
//
// Raw rows are the slots in order. With skipUnsetPhotos (the initial state) the model's rows, those its
// views see, are only the slots holding a photo; rowCount, data, count, get and tagAtRow(row, true) work
// in those rows. rowOfTag, rowOfVisualRow's result, setSlotData, removeRows and refreshPhoto work in raw
// rows. Lives on its case document's thread; no locks.
class CasePhotosModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isMainPhotoSet READ isMainPhotoSet NOTIFY mainPhotoSetChanged)
    Q_PROPERTY(int count READ count NOTIFY rowCountChanged)
    Q_PROPERTY(bool skipUnsetPhotos READ skipUnsetPhotos WRITE setSkipUnsetPhotos NOTIFY skipUnsetPhotosChanged)

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        TagRole,
        PreviewSourceRole,
        IsPhotoSetRole,
        // Write-only: the slot's description. Reads give an invalid value.
        DescriptionRole,
        // Read-only, "fileName": the description when it is more than the slot's own name (the file a
        // photo was imported from); empty otherwise.
        FileNameRole,
    };

    explicit CasePhotosModel(const QString &thumbnailBaseUrl, QObject *parent = nullptr);
    ~CasePhotosModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Writes the slot the index shows (IsPhotoSetRole or DescriptionRole only), as setSlotData does.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // Removes raw rows row to row + count - 1; false, and nothing removed, when they are not all slots.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    QHash<int, QByteArray> roleNames() const override;

    bool isMainPhotoSet() const;
    int count() const { return rowCount(); }
    bool skipUnsetPhotos() const { return m_skipUnsetPhotos; }
    // Resets the model on every call, also when the value does not change.
    void setSkipUnsetPhotos(bool skip);

    // Writes a slot by raw row: IsPhotoSetRole sets the is-set flag, DescriptionRole the description (a
    // null value gives an empty text). The value is stored and announced even when unchanged; false for a
    // row outside the slots or another role. A slot that its views see gets dataChanged; one that comes
    // into view or leaves it under skipUnsetPhotos is inserted or removed instead.
    bool setSlotData(int row, const QVariant &value, int role);

    // The case document's side: reading, writing and filling the slot list.
    // Appends a slot for each element, in linear time and as one insertion; the slots already present stay.
    void readJson(const QJsonArray &photos);
    void writeJson(QJsonArray &photos) const;
    firebase::firestore::FieldValue toFirestoreValue() const;
    // Replaces every slot by the Map elements of an Array value; anything else leaves no slots.
    void readFirestoreValue(const firebase::firestore::FieldValue &photos);
    void appendPhotoEntry(const std::shared_ptr<CasePhotoEntry> &entry);
    int lastUserTag() const { return m_lastUserTag; }
    void setLastUserTag(int tag) { m_lastUserTag = tag; }
    const std::vector<std::shared_ptr<CasePhotoEntry>> &photos() const { return m_photos; }
    void setPhotos(const std::vector<std::shared_ptr<CasePhotoEntry>> &photos);
    // Rows already shown keep their preview address until QML reads them again.
    void setThumbnailBaseUrl(const QString &url) { m_thumbnailBaseUrl = url; }
    // The slot of a raw row, or with skipUnset of a row its views see; empty when there is none.
    std::shared_ptr<CasePhotoEntry> photoAtRow(int row, bool skipUnset) const;
    std::shared_ptr<CasePhotoEntry> photoOfTag(int tag) const;
    // 100 when no slot has a user tag, else the largest tag plus 1.
    int nextUserTag() const;

    // A new set user slot with the next free tag; returns the tag.
    Q_INVOKABLE int addPhoto();

public slots:
    int tagAtRow(int row, bool skipUnset = false) const;
    int rowOfTag(int tag) const;
    int rowOfVisualRow(int visualIndex) const;
    // Announces a new picture of the slot: its row is read again, with a new preview address.
    void refreshPhoto(int tag);
    QVariantMap get(int row) const;

signals:
    void mainPhotoSetChanged();
    void rowCountChanged();
    void skipUnsetPhotosChanged();

private:
    // The slot a view row shows; empty when there is none.
    std::shared_ptr<CasePhotoEntry> slotOfViewRow(int row) const;
    // The view row of a raw row; -1 when its slot is not shown.
    int viewRowOfRawRow(int row) const;
    // How many of the raw rows before this one its views show.
    int shownBefore(int row) const;
    bool isShown(const CasePhotoEntry &entry) const;
    // Announces every row's name again, after a change of language.
    void retranslate();
    void appendSlot(const std::shared_ptr<CasePhotoEntry> &entry);
    // INT_MIN when there are no slots.
    int largestTag() const;
    // For when the tags have reached the largest int and nothing lies above them.
    int lowestFreeUserTag() const;
    // The row's name is the slot's translated label; the description shows beside it unless it is empty
    // or the slot's own name, in English (as new cases store it) or in the language in use.
    QString descriptionBesideName(const CasePhotoEntry &entry) const;
    QString defaultLabel(int tag) const;
    QString previewSource(const CasePhotoEntry &entry) const;

    QHash<int, QByteArray> m_roleNames;
    std::vector<std::shared_ptr<CasePhotoEntry>> m_photos;
    QString m_thumbnailBaseUrl;
    int m_lastUserTag = 100;
    bool m_skipUnsetPhotos = true;
};
