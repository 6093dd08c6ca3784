#pragma once

#include "math/Vector2.h"
#include "strokes/Path.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class LMCaseFile;
class LMDesignContext;
class LMDesignController;

// The variations of a case on the design screen (the designs of one smile, each a scene of the case, shown
// to QML as the rows of the controller's snapshot list model): new, copied, deleted, renamed and switched
// designs, and the changes another device makes to the shown design and to the variation list, with the
// one-line notice of which version was kept where.
//
// Contract:
// - GUI thread only. Saves, reads and duplications report through continuations and watchers whose context
//   is this object, so every result is handled on the GUI thread, and none after it is gone.
// - Everything but switching is refused while the controller is read-only.
// - A switch counts as one of the controller's scene loads from its start until its scene is shown or has
//   failed; a remote variation change waits while any load, a remote reload or the photo placement runs,
//   and is applied once nothing holds it back (never after the view has left).
// - Of overlapping switches and new designs, the one asked for last is shown and recorded as active.
// - An edit made while a switch or a new design is under way is saved to the design it was made on, the
//   one still shown.
// - Edits on screen are never thrown away by a change from another device: they are saved over it, or kept
//   as a new variation when the shown design was deleted there.
// - A change from another device that would show the design anew (a change of it, of its photo, of the
//   variation shown) waits while the person is in the middle of a gesture (an outline placed click by
//   click, a handle being dragged) and is shown once the gesture has ended, so that none is cut short.
// - Owned by its design controller, which it never outlives.
class LMDesignVariations : public QObject
{
    Q_OBJECT

public:
    LMDesignVariations(LMDesignController &design, LMDesignContext &context);
    ~LMDesignVariations() override;

    // The rules of the variation bar, on a case of `count` variations.
    // The most variations a case holds.
    static constexpr int maximumVariations = 3;
    // Whether the case takes another variation, a new or a copied one.
    static bool hasRoomForVariation(int count) { return count < maximumVariations; }
    // The name a rename gives a variation: the typed text without the blanks around it; empty when nothing
    // is left, and then the variation keeps its name.
    static QString variationName(const QString &typed) { return typed.trimmed(); }
    // What a delete of the variation in `row` shows instead: the one before it, chosen before the row goes
    // (showBefore), or, for the first, the new first one, chosen after it went (showAfter). Each is -1
    // when it does not apply; a row outside the list deletes nothing.
    struct Removal
    {
        bool deletes = false;
        int showBefore = -1;
        int showAfter = -1;
    };
    static Removal removalOf(int row, int count);

    // The bar's requests, refused while read-only and by the rules above: a new variation, a copy of one,
    // a new name, a delete that shows the neighbour, and a switch (false when the row is already shown or
    // outside the list).
    void addVariation();
    void duplicateVariation(int row);
    void renameVariation(int row, const QString &typed);
    void removeVariation(int row);
    bool showVariation(int row);
    // The row of the shown design among the variations; -1 before one shows.
    int shownVariationRow() const;

    void createNewSnapshot();
    void deleteSnapshot(int index);
    void duplicateSnapshot(int index);
    void snapshotSelected(int index);
    void renameSnapshot(int index, const QVariant &newName);
    void setCurrentVariation(int index);
    void deleteVariation(int index);

    // Saves the shown design, then loads and shows the variation sceneId with the display state kept. A
    // remote switch (another device chose the variation) is not recorded as this device's choice. A switch
    // overtaken by a later switch or new design ends without showing or changing anything.
    void switchToVariation(const QString &sceneId, bool remote);

    // The case's remote changes reach this object (once, however often it is asked).
    void followCaseChanges(const std::shared_ptr<LMCaseFile> &caseFile);
    // The shown design's name in the case's list and its place there; kept, as the variation bar shows it
    // ("Design 2" for one left unnamed), for a copy of its edits.
    void setShownSceneName(const QString &name, int index);

    // A remote variation change that had to wait.
    bool remoteVariationsChangePending() const { return m_pendingRemoteVariationsChange; }
    // The view has left: a change that waited is not applied any more.
    void dropPendingRemoteVariationsChange();
    // Runs a deferred remote variation change once nothing holds it back any more.
    void runPendingRemoteVariationsChange();

    // One line about what a change on another device did to the designs; empty when there is nothing to
    // say. Announced by the controller's syncNoticeChanged.
    QString syncNotice() const { return m_syncNotice; }
    void dismissSyncNotice();

public slots:
    // The shown design changed on another device: reloaded, unless it has edits not yet saved here, which
    // are then saved over it (the other version is kept as a variation beside it).
    void onRemoteSceneUpdated(QString sceneId);
    void onPhotoReplacedElsewhere(int tag);
    void onRemoteVariationsChanged();
    void onLayerSetupActiveChanged();
    // The person's gesture has ended: the changes from another device that waited for it are shown.
    void onOpenGestureEnded();

private slots:
    void onVariationVersionKept(QString sceneId, QString copyId, QString copyName, bool ownEditMoved);
    void onPhotoKeptAsCopy(int slotTag, int copyTag, QString copyName);
    void onVariationRenameLost(QString sceneId, QString name);
    void onVariationTooLargeForCloud(QString sceneId, qint64 bytes);

private:
    void setSyncNotice(const QString &notice);
    // Whether the person is in the middle of a gesture on the view, or naming the tooth just outlined.
    bool gestureOpen() const;
    // The shown design was deleted on another device while it has unsaved edits: they stay on show, as a
    // new variation of the case. False when there was nothing to keep.
    bool keepEditsOfDeletedVariation(const std::shared_ptr<LMCaseFile> &caseFile);
    // Hands the shown design to the case once more, for the next save, just before another design replaces
    // it, with what was edited since the switch saved it (a remote switch only when it has unsaved edits);
    // false when nothing was handed over.
    bool handOverLeavingDesign(bool remote);

    LMDesignController &m_design;
    LMDesignContext &m_context;
    QString m_syncNotice;
    QString m_shownSceneName;
    bool m_pendingRemoteVariationsChange = false;
    // Changes from another device that wait for the end of the person's gesture: the shown design's,
    // and a photo replaced there (its slot; -1 for none).
    QString m_heldSceneUpdate;
    int m_heldPhotoTag = -1;
    // Counts the user's and the other devices' requests to show another design (variation switches and
    // new designs): a switch whose scene arrives after a later request shows nothing, so that the design
    // asked for last is the one shown and recorded as active.
    quint64 m_showRequests = 0;
    // The lip outline last drawn (or reset) on a shown design in this session; carried to each design shown
    // by a switch.
    LibVellox::Path<Vector2> m_drawnLipPath;
};
