#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class VelloxItem;

namespace LibVellox {
class AnnotationTool;
}

// The design editor's panel of comment pins and notes: whether the annotation tool is the active tool
// of the render item, which annotation it has chosen (a pin and its number, or a note and its text),
// and the rewording and deletion of the chosen one, each one undo step.
//
// Contract:
// - GUI thread only. The render item and its tool manager's annotation tool are held weakly; without
//   them every read answers false, 0 or empty and every write does nothing.
// - annotationChanged is emitted when the tool becomes or stops being active, when it chooses another
//   annotation, rewords or deletes it, and on refresh() (which the page calls after an undo or redo,
//   whose commands the tool does not hear of).
// - notePlaced is emitted when a press placed a new note, so that the page can offer its wording.
class LMAnnotationController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *renderItem READ renderItem WRITE setRenderItem NOTIFY renderItemChanged)
    Q_PROPERTY(bool toolActive READ toolActive NOTIFY annotationChanged)
    Q_PROPERTY(bool hasChosen READ hasChosen NOTIFY annotationChanged)
    Q_PROPERTY(bool chosenIsNote READ chosenIsNote NOTIFY annotationChanged)
    Q_PROPERTY(QString chosenText READ chosenText NOTIFY annotationChanged)
    Q_PROPERTY(int chosenPinNumber READ chosenPinNumber NOTIFY annotationChanged)

public:
    explicit LMAnnotationController(QObject *parent = nullptr);
    ~LMAnnotationController() override;

    QObject *renderItem() const;
    void setRenderItem(QObject *item);

    bool toolActive() const;
    bool hasChosen() const;
    bool chosenIsNote() const;
    QString chosenText() const;
    int chosenPinNumber() const;

    // Rewords the chosen note; false when nothing changed.
    Q_INVOKABLE bool setChosenText(const QString &text);
    Q_INVOKABLE bool deleteChosen();
    Q_INVOKABLE void refresh();

signals:
    void renderItemChanged();
    void annotationChanged();
    void notePlaced();

private:
    std::shared_ptr<LibVellox::AnnotationTool> tool() const;
    void bindTool();

    QPointer<VelloxItem> m_renderItem;
    std::weak_ptr<LibVellox::AnnotationTool> m_tool;
    QList<QMetaObject::Connection> m_connections;
};
