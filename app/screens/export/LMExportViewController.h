#pragma once

#include "screens/base/LMViewControllerBase.h"
#include "screens/export/PanelLayout.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <QtQml/qqmlregistration.h>

class RenderTask;
struct Vector2;

namespace LibVellox {
class DrawContext;
class RenderPanel;
class SynchronizingScene;
} // namespace LibVellox

// What the export screen needs to know of the volume a file goes to.
struct LMExportStorageState
{
    bool valid = false;
    bool ready = false;
    qint64 bytesAvailable = 0;
};

// The controller of the export screen. It shows the case's variations in one panel ("Single") or two
// ("Horizontal Split": a before/after comparison mirrored at the facial midline; "Vertical Split"), lets
// each panel show another variation, and turns what the panels show into an image (JPG or PNG), the
// design's strokes as STL, or the case's image set. It never renders or writes files itself: it checks
// the destination and hands a RenderTask to the render item, whose next frame runs it and reports it.
//
// What a panel shows: in "Single" and "Vertical Split" its variation as the case stores it (as the editor
// showed it), with the guides an export has (no midline or horizontal line, locked). In "Horizontal Split"
// panel 0 is the "before" picture, the photo alone, and panel 1 the "after" picture, the simulation with
// the lip mask and without guides, measures or outlines; their views mirror each other about the midline.
// Leaving the comparison, panel 0 reads its variation again, so that it shows as stored once more.
//
// Contract:
// - GUI thread only, except the view synchronisation of the two panels, which runs on Qt's global thread
//   pool. Its lock order is the draw context's state mutex (only ever try-locked), then the scenes' locks;
//   all are released before the draw context's panel registry mutex. The worker only computes the other
//   panel's view; the GUI thread applies it (under viewSyncMutex, so that the change is not carried back).
//   The controller waits for its synchronisation tasks before it goes.
// - An export ends with exactly one of exportCompleted (the file is complete at the asked path) or an
//   error signal. The render node writes to a temporary name beside the destination; the controller
//   renames it over the destination only when the node reports success, so a failed export leaves an
//   earlier file as it was.
// - Patient names never reach a log line: log lines become crash breadcrumbs.
// - The items of the three layouts are children of the controller; the layouts only point at them.
//
// The members live in files by concern: LMExportViewController.cpp (construction, properties, lifecycle,
// binding a variation to a panel), LMExportViewControllerLayouts.cpp (layouts, panel geometry, view
// synchronisation, preview read-outs) and LMExportViewControllerExports.cpp (exports, file names,
// simulation display mode).
class LMExportViewController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("quick/RenderTask.h")
    Q_MOC_INCLUDE("scene/RenderPanel.h")
    Q_PROPERTY(ExportDestination exportDestination READ exportDestination WRITE setExportDestination NOTIFY
            exportDestinationChanged)
    Q_PROPERTY(QString format READ format WRITE set_format NOTIFY formatChanged)
    Q_PROPERTY(QSizeF exportSize READ exportSize WRITE set_exportSize NOTIFY exportSizeChanged)
    Q_PROPERTY(QString destPath READ destPath WRITE set_destPath NOTIFY destPathChanged)
    Q_PROPERTY(PanelLayout *panelLayout READ panelLayout NOTIFY layoutChanged)
    // The folder the file dialog opens in, as a file URL: the one the last export went to, else the
    // user's pictures folder (never the folder the program was started from).
    Q_PROPERTY(QString exportFolder READ exportFolder NOTIFY exportFolderChanged)
    // The layout asked for last (its buttons show it checked), and whether it is still on its way: a split
    // layout completes once its second panel has loaded the case's first variation.
    Q_PROPERTY(Layout chosenLayout READ chosenLayout NOTIFY chosenLayoutChanged)
    Q_PROPERTY(bool layoutSwitching READ layoutSwitching NOTIFY layoutSwitchingChanged)
    // The row of the variation list each panel shows (two rows; the second counts in the split layouts).
    Q_PROPERTY(QList<int> variationRows READ variationRows NOTIFY variationRowsChanged)

public:
    enum ExportDestination {
        LocalFile = 0,
        PhotoLibrary = 1,
        Mail = 2,
        Share = 3,
        Facebook = 4,
        ExportDestinationMax = 5,
    };
    Q_ENUM(ExportDestination)

    // The layouts, in the order of `layouts`.
    enum Layout { SingleLayout = 0, HorizontalSplitLayout = 1, VerticalSplitLayout = 2 };
    Q_ENUM(Layout)

    // An image export needs more than this many bytes free on the destination's volume.
    static constexpr qint64 minimumFreeBytes = 49'999'999;
    // The width of the preview image the page's size picker shows.
    static constexpr int previewWidth = 320;
    // The settings key of the folder the last export went to.
    static constexpr const char *lastFolderKey = "Export/lastFolder";
    // The output size of the image set.
    static constexpr int imageSetSide = 2000;

    using StorageProbe = std::function<LMExportStorageState(const QString &directory)>;

    explicit LMExportViewController(QObject *parent = nullptr);
    ~LMExportViewController() override;

    ExportDestination exportDestination() const { return m_exportDestination; }
    QString format() const { return m_format; }
    QSizeF exportSize() const { return m_exportSize; }
    QString destPath() const { return m_destPath; }
    PanelLayout *panelLayout() { return &m_currentLayout; }
    const std::array<PanelLayout, 3> &layouts() const { return m_layouts; }
    QString exportFolder() const;
    bool horizontalSplitActive() const { return m_horizontalSplitActive.load(); }
    Layout chosenLayout() const { return m_chosenLayout; }
    bool layoutSwitching() const { return m_layoutSwitching; }
    QList<int> variationRows() const { return { m_variationRows[0], m_variationRows[1] }; }

    // The volume information of the export's folder; QStorageInfo unless replaced.
    void setStorageProbe(StorageProbe probe);
    static LMExportStorageState systemStorageState(const QString &directory);

    // A patient name made fit for a file name: path separators, the characters Windows refuses
    // (: * ? " < > |), control characters and leading dots removed, white space trimmed.
    static QString fileNameSafe(const QString &text);

    Q_INVOKABLE void viewDidAppear() override;
    Q_INVOKABLE void initSceneContent() override;
    Q_INVOKABLE void viewWillDisappear() override;
    Q_INVOKABLE void saveData() override { }
    Q_INVOKABLE QString activeCaseId() const;
    // "LMX - " and the patient's names made safe for a file name ("Unnamed" without them).
    Q_INVOKABLE QString defaultFilename() const;
    Q_INVOKABLE virtual void setCurrentVariation(uint panel, int index);
    Q_INVOKABLE void snapshotSelected(uint panel, uint sceneIndex);
    Q_INVOKABLE bool isConstrainedDevice() const;
    Q_INVOKABLE float getSceneViewZoom() const;
    Q_INVOKABLE QPoint getSceneViewPos() const;
    Q_INVOKABLE QSize getPreviewImageSize() const;
    Q_INVOKABLE float getProjectionScale() const;
    // A new address of the "preview" image provider for what an image export with the effects (names,
    // as performExport takes them) would write now, at the preview's width in the output's shape.
    Q_INVOKABLE QString exportPreviewSource(const QVariant &effects) const;
    // The file (a file URL) a name typed in the file dialog gives in the folder (a file URL) for an export
    // of the kind ("JPG", "PNG" or "STL"): the name with the kind's suffix, which a name ending in it in
    // any letter case keeps once. Empty for a folder that is not there or a name that is none (empty, "."
    // or "..", with a path separator or a control character).
    Q_INVOKABLE QString exportFileUrl(const QString &folderUrl, const QString &name, const QString &kind) const;
    Q_INVOKABLE bool fileExists(const QString &fileUrl) const;
    // The folder (a file URL) that holds the folder; empty at the root or for any other address.
    Q_INVOKABLE QString parentFolderOf(const QString &folderUrl) const;
    // The local path of a file URL as the platform writes paths; empty for any other address.
    Q_INVOKABLE QString localPathOf(const QString &fileUrl) const;
    // The facets an STL export would write now; 0 means there is nothing to export.
    Q_INVOKABLE quint32 stlFacetCount() const;
    // Shows another layout, unless it is the chosen one or a switch is on its way (false then). Both panels
    // of the side-by-side comparison start on the first variation, the second panel of the other split too;
    // the first panel keeps its own otherwise.
    Q_INVOKABLE bool switchLayout(Layout layout);
    // Shows the variation of the list's row in the panel.
    Q_INVOKABLE void chooseVariation(uint panel, int row);

    bool canZoom() const override { return true; }
    // The panels follow the layout, not the render item as a whole.
    void itemSizeUpdated() override;

public slots:
    bool set_format(const QString &format);
    bool set_exportSize(const QSizeF &exportSize);
    bool set_destPath(const QString &destPath);
    void exportMLPackage(const QString &destFolder);
    void setLayoutSingle();
    void setLayoutHSplit();
    void setLayoutVSplit();
    void updatePanelGeometry();
    void setExportDestination(ExportDestination dest);
    void performExport(const QString &format, int sizePct, const QString &destPath, const QVariant &effects);
    void performExport(const QString &format, int sizePct, const QString &destPath);
    void performSTLExport(const QString &destPath);
    void setSimulationViewMode(int mode);
    void windowSizeUpdated(QSize newSize) override;

signals:
    void formatChanged(QString format);
    void exportSizeChanged(QSizeF exportSize);
    void destPathChanged(QString destPath);
    void exportDestinationChanged();
    void layoutChanged();
    void contentCtrlChanged();
    void exportCompleted(QString outPath);
    void exportErrorLessThan50MBAvailable();
    void exportErrorFileNotWritable();
    // An STL export was asked for a design without outlines that give facets; nothing was written.
    void exportErrorNothingToExport();
    void exportFolderChanged();
    void chosenLayoutChanged();
    void layoutSwitchingChanged();
    void variationRowsChanged();

protected:
    // Binds a loaded variation to a panel with the screen's display rules.
    void preparePanelScene(uint panel, LibVellox::SynchronizingScene scene);
    // Gives a panel a fresh scene made from the case's photos (not added to the case).
    void loadInitialScene(uint panel);
    // Waits until every view synchronisation task started so far has ended.
    void waitForViewSyncTasks();
    // How many view synchronisation tasks this controller has started.
    int viewSyncTasksStarted() const { return m_syncTasksStarted.load(); }

private slots:
    void exportDone(RenderTask task);
    void panelViewBoundsChanged(LibVellox::RenderPanel *senderPanel);

private:
    struct PendingExport
    {
        QString destination; // the file the user asked for
        // For another program, in a folder of the user's own: the file is theirs alone too. Otherwise the
        // user chose its folder, which the next file dialog opens in.
        bool handedOn = false;
    };
    // Keeps the folder of a file the user exported for the next file dialog.
    void rememberExportFolder(const QString &writtenFile);

    void takeMeshingCursorSnapshot();
    void restoreMeshingCursorSnapshot();
    // Resets a panel's zoom and target zoom to 1.
    void resetPanelZoom(uint panel);
    // Adds render panel 1 when the draw context has fewer than two.
    void ensureSecondPanel();
    // The open case has a variation for the second panel to load.
    bool secondPanelCanLoad() const;
    // Loads the case's first variation for panel 1 with rendering off; the completion runs on this thread.
    // False when the case has no variation (nothing started).
    bool loadSecondPanel(std::function<void(LibVellox::SynchronizingScene, const QString &)> completion);
    void finishHorizontalSplit(LibVellox::SynchronizingScene scene, const QString &sceneId);
    // The layout in force is the before/after comparison.
    bool comparisonShown() const;
    // Shows the panel's side of the comparison: panel 0 the photo alone, panel 1 the simulation with the
    // lip mask, without guides, measures or outlines. The focused panel stays focused.
    void showComparisonSide(uint panel);
    // Reads the variation and binds it to the panel, unless another one was asked for the panel since; the
    // done function runs in either case. A variation that cannot be read gives a scene of the photos.
    void loadVariation(uint panel, const QString &sceneId, std::function<void()> done);
    // Panel 0 shows its variation as stored again, read anew with rendering off; done runs once it is bound,
    // at once for a panel that shows a scene of the photos (which is made anew).
    void showFirstPanelAsStored(std::function<void()> done);
    void finishVerticalSplit(LibVellox::SynchronizingScene scene, const QString &sceneId);
    // Fits the design into the panels: the focused panel's fit, shown at once, and the other panel's view
    // as the synchronisation makes it.
    void fitPanelsToView();
    // The camera of a panel that frames its photo for an export (ExportFraming): its position and zoom;
    // empty without a photo or a size. With a midline, the view's centre stays on it.
    std::optional<std::pair<Vector2, float>> photoFraming(const LibVellox::DrawContext &context,
        const LibVellox::RenderPanel &panel, std::optional<float> midline);
    // Where the other panel's view goes when a panel's view is at the position: mirrored about the
    // facial midline in the horizontal split, the same position otherwise.
    Vector2 syncedPosition(const LibVellox::SynchronizingScene &source, const LibVellox::SynchronizingScene &target,
        const Vector2 &position) const;
    // The worker's part of the view synchronisation.
    void syncPanelViews(const std::shared_ptr<LibVellox::RenderPanel> &sender,
        const std::shared_ptr<LibVellox::DrawContext> &context, const Vector2 &targetPosition, float targetZoom);
    // The checked local file an export goes to; empty (and the error emitted) when refused.
    QString exportFilePath(const QString &destPath, const QString &extension);
    // A name beside the destination for the render node to write to.
    static QString temporaryPathFor(const QString &destination);
    void queueExport(RenderTask &task, const QString &destination);
    static QString localFolderFromUrl(const QString &destFolder);
    void setChosenLayout(Layout layout);
    void setLayoutSwitching(bool switching);
    void setVariationRows(int first, int second);

    QString m_format;
    QSizeF m_exportSize { -1.0, -1.0 };
    QString m_destPath;
    std::atomic<bool> m_horizontalSplitActive { false };
    bool m_variationSwitchActive = false;
    // The variation each panel shows or was last asked to show (empty for a scene made from the photos), and
    // the number of the last load asked for it.
    std::array<QString, 2> m_shownVariations;
    std::array<quint64, 2> m_panelLoads {};
    std::array<PanelLayout, 3> m_layouts;
    PanelLayout m_currentLayout;
    Layout m_chosenLayout = SingleLayout;
    bool m_layoutSwitching = false;
    std::array<int, 2> m_variationRows {};
    ExportDestination m_exportDestination = LocalFile;
    QMutex viewSyncMutex; // guards the application of a synchronised view
    std::uint32_t m_savedVertexBlockStart = 0;
    std::uint32_t m_savedIndexBlockStart = 0;
    StorageProbe m_storageProbe;
    QHash<QString, PendingExport> m_pendingExports; // by the temporary path the task writes
    QMutex m_syncTasksMutex; // guards m_syncTasks
    std::list<QFuture<void>> m_syncTasks;
    std::atomic<int> m_syncTasksStarted { 0 };
    QMetaObject::Connection m_renderTaskConnection;
    mutable quint64 m_previewStamp = 0; // makes every preview address new
};
