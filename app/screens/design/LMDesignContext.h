#pragma once

#include "math/Vector2.h"
#include "scene/SynchronizingScene.h"
#include "strokes/Path.h"

#include <QString>

#include <functional>
#include <memory>

class LMCaseFile;
class LMScreenHost;
class LMSnapshotListModel;
class QThread;
class VelloxItem;

namespace LibVellox {
class DrawContext;
class MouthOutlineProvider;
class ProportionGuide;
class ToolManager;
typedef uint ElementId;
} // namespace LibVellox

// What the design screen's helpers share with their controller, and all they reach of it beside its public
// interface: the shown design, whether it may change, the scene loads under way and the remote changes that
// wait for them; the screen's render item, case and tools; and the controller's own loading and saving.
// A helper is built on this alone, or on this and the controller's public interface, so a test can hand it
// a context of its own.
//
// Contract:
// - Owned by the design controller, which implements the operations; GUI thread only (thread() is the one
//   the context was made on).
// - The screen's parts are empty without a view or a case: every caller checks.
// - The state is plain data with one writer at a time: loading and the variations change the shown scene id
//   and the load counter, setReadOnly the read-only flag, the page's appear and disappear the view flag.
class LMDesignContext
{
public:
    LMDesignContext();
    virtual ~LMDesignContext();
    LMDesignContext(const LMDesignContext &) = delete;
    LMDesignContext &operator=(const LMDesignContext &) = delete;

    QThread *thread() const { return m_thread; }

    // The shared state.
    // The scene id of the shown design; empty before one shows.
    QString currentSceneId;
    // While set, nothing but switching designs changes the case.
    bool readOnly = false;
    // The scene loads begun and not yet ended (finishSceneLoad); a remote variation change waits for 0.
    int sceneLoadsInFlight = 0;
    // A change from another device to the shown design is being read, or a switch it caused is running.
    bool remoteReloadInProgress = false;
    bool remoteSwitchInProgress = false;
    // Between the page's appearing and its disappearing.
    bool viewActive = false;
    // An outline just closed waits for the page's tooth picker to be named (until ensureToothOrdering):
    // the last step of drawing a tooth.
    bool toothNamesAwaited = false;
    // The lip outline carried from one variation into the next; applied and cleared by showScene.
    LibVellox::Path<Vector2> carriedLipPath;
    // The shown design's lip outline as showScene left it (a carried outline included): an outline that
    // still stands so was not drawn here since, and is not carried on.
    LibVellox::Path<Vector2> shownLipPath;
    // The lip outline of the scene's active content layer; empty without one. Makes no mask layer.
    static LibVellox::Path<Vector2> lipOutlineOf(const LibVellox::SynchronizingScene &scene);

    // The screen.
    virtual VelloxItem *renderItem() const = 0;
    virtual std::shared_ptr<LibVellox::DrawContext> drawContext() const = 0;
    virtual LibVellox::ToolManager *toolManager() const = 0;
    virtual std::shared_ptr<LMCaseFile> caseFile() const = 0;
    virtual LMSnapshotListModel *snapshots() const = 0;
    virtual LMScreenHost *screenHost() const = 0;
    // The scene of the render item's active panel; empty without one.
    virtual LibVellox::SynchronizingScene shownScene() const = 0;
    // The mouth outline of the face found on the frontal photo; none before the face set-up has one.
    virtual std::shared_ptr<LibVellox::MouthOutlineProvider> mouthOutlineProvider() const = 0;
    // The proportion guide of the shown design's active layer; empty without one.
    virtual std::shared_ptr<LibVellox::ProportionGuide> proportionGuide() const = 0;
    // The one-line notice of the design page (an empty text clears it).
    virtual void setDesignNotice(const QString &notice) = 0;
    // Asks the render item's next frame to refit the simulation texture of one tooth stroke.
    virtual void queueToothTextureRefit(LibVellox::ElementId identifier) = 0;
    // Records the view's display properties across a scene change, and writes them back: all of them, or
    // all but what a design itself shows (its simulation and its outlines shown or not); the guide's lock
    // and whether the teeth follow it, which the design stores, as they were here, or as the version read
    // from another computer has them.
    enum class DisplayState { Everything, AllButTheDesignsOwn };
    enum class GuideLock { Restored, AsRead };
    virtual void saveDisplayState() = 0;
    virtual void restoreDisplayState(
        DisplayState which = DisplayState::Everything, GuideLock lock = GuideLock::Restored)
        = 0;

    // The controller's loading and saving (see LMDesignController).
    virtual void saveCurrentScene(std::function<void()> callback, std::function<void()> onFailure = {}) = 0;
    virtual void forceSave() = 0;
    virtual void showScene(LibVellox::SynchronizingScene scene, const QString &sceneId) = 0;
    virtual void createFirstScene() = 0;
    virtual void finishSceneLoad() = 0;
    virtual void abortOpenAfterSceneFailure(const QString &error) = 0;

private:
    QThread *const m_thread;
};
