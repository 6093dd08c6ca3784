/*
 * Ties a render item to its annotation tool and passes the tool's state on as properties.
 * setRenderItem stores the item and has bindTool drop the old signal connections and look the tool
 * up again. Reads and writes then go through tool(), which turns the weak pointer into a shared
 * one for the length of a call, so the tool can't vanish halfway through it. Changes of the active
 * tool and of the chosen annotation both end in annotationChanged, after which the properties are
 * read afresh.
 */
#include "screens/design/annotations/LMAnnotationController.h"

#include "quick/VelloxItem.h"
#include "tools/AnnotationTool.h"
#include "tools/ToolManager.h"

#include <QThread>

using namespace LibVellox;

LMAnnotationController::LMAnnotationController(QObject *parent)
    : QObject(parent)
{
}

LMAnnotationController::~LMAnnotationController() = default;

QObject *LMAnnotationController::renderItem() const
{
    return m_renderItem.data();
}

void LMAnnotationController::setRenderItem(QObject *item)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // An object of another type casts to null, so it clears the binding just as a null item does.
    auto *velloxItem = qobject_cast<VelloxItem *>(item);
    if (velloxItem == m_renderItem)
        return;
    m_renderItem = velloxItem;
    // Binding comes before the signals: a handler that reads the properties at once must find the
    // new item's tool.
    bindTool();
    emit renderItemChanged();
    emit annotationChanged();
}

void LMAnnotationController::bindTool()
{
    // The handles are kept because a connection to a lambda has no method pointer to disconnect
    // by.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Cleared before the early returns below, so that a failed lookup doesn't leave the previous
    // item's tool in place.
    m_tool.reset();
    ToolManager *manager = m_renderItem ? m_renderItem->toolManager() : nullptr;
    if (!manager)
        return;
    const auto annotations = std::dynamic_pointer_cast<AnnotationTool>(manager->toolAt(ToolManager::AnnotateToolIndex));
    if (!annotations)
        return;
    m_tool = annotations;
    m_connections << connect(manager, &ToolManager::activeToolChanged, this, &LMAnnotationController::annotationChanged)
                  << connect(annotations.get(), &AnnotationTool::chosenAnnotationChanged, this,
                         &LMAnnotationController::annotationChanged)
                  << connect(annotations.get(), &AnnotationTool::annotationPlaced, this, [this] {
                         // Asks the tool what is chosen at the moment of the signal; a placed pin
                         // therefore emits nothing here.
                         if (chosenIsNote())
                             emit notePlaced();
                     });
}

std::shared_ptr<AnnotationTool> LMAnnotationController::tool() const
{
    // The tool lives as long as the render item's tool manager.
    return m_renderItem ? m_tool.lock() : nullptr;
}

bool LMAnnotationController::toolActive() const
{
    const std::shared_ptr<AnnotationTool> annotations = tool();
    ToolManager *manager = m_renderItem ? m_renderItem->toolManager() : nullptr;
    return annotations && manager && manager->activeTool() == annotations;
}

bool LMAnnotationController::hasChosen() const
{
    const std::shared_ptr<AnnotationTool> annotations = tool();
    return annotations && annotations->chosenAnnotation();
}

bool LMAnnotationController::chosenIsNote() const
{
    const std::shared_ptr<AnnotationTool> annotations = tool();
    return annotations && annotations->chosenIsNote();
}

QString LMAnnotationController::chosenText() const
{
    const std::shared_ptr<AnnotationTool> annotations = tool();
    return annotations ? annotations->chosenText() : QString();
}

int LMAnnotationController::chosenPinNumber() const
{
    const std::shared_ptr<AnnotationTool> annotations = tool();
    return annotations ? annotations->chosenPinNumber() : 0;
}

bool LMAnnotationController::setChosenText(const QString &text)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<AnnotationTool> annotations = tool();
    return annotations && annotations->setChosenText(text);
}

bool LMAnnotationController::deleteChosen()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<AnnotationTool> annotations = tool();
    return annotations && annotations->deleteChosen();
}

void LMAnnotationController::refresh()
{
    emit annotationChanged();
}
