#pragma once

#include "screens/design/face/FaceGuidePlacement.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class LMDesignContext;
class LMDesignController;
class LMShownScene;
class QAbstractAnimation;

// The proportion guide on the design screen: placing it (and the midline) from the face landmarks of the
// open case, at once for a new design and as an animated set-up on request; its accept button; and the
// upper tooth outlines locked with it.
//
// Contract:
// - GUI thread only. Only the frontal photo's guide is placed at once; the other photos' layers keep
//   theirs where the user put them.
// - A new set-up replaces the one before: the animations of the earlier set-up are deleted. The last set-up
//   stays until the next one or until this object goes.
// - The first accept of the guide after a set-up fits the teeth's textures once.
// - Owned by its design controller, which it never outlives.
class LMDesignFaceSetup : public QObject
{
    Q_OBJECT

public:
    LMDesignFaceSetup(LMDesignController &design, LMDesignContext &context);
    ~LMDesignFaceSetup() override;

    // Slides the midline to the case's midline and the proportion guide onto the mouth and nose landmarks.
    void applyFaceFeaturesSetup();
    void showProportionGuideAccept();
    // Puts the frontal photo's midline and proportion guide on the face, else in the photo's middle, at
    // once: a new design's teeth are fitted into the guide on the face.
    void placeProportionGuide();
    // A design laid out on an earlier frontal photo, moved onto the shown photo's face: its strokes (teeth
    // and drawn outlines, with their fills) in every design layer of the frontal photo are carried by the
    // move and scale that takes the old guide's midline, base and central width to the ones the face gives,
    // then the midline and guide are put there (teeth locked with the guide are fitted into it again). The
    // scene counts it as an edit, so that its save writes it. Returns the carry, to move what else stood
    // on the old face; nothing without a frontal photo or its guides.
    std::optional<FaceCarry> moveDesignOntoFace();
    // The animation groups of the set-ups still alive.
    const QList<QPointer<QAbstractAnimation>> &setupAnimations() const { return m_animations; }

public slots:
    // Locks or unlocks the upper tooth outlines (quadrants 1 and 2) with the proportion guide.
    void handleProportionGuideLockedChange(bool locked);

private slots:
    void proportionGuideFirstAccepted();

private:
    // Where the shown frontal photo's proportion guide goes: on the face's mouth, else (unless faceOnly)
    // in the photo's middle; empty without a photo or, with faceOnly, without a mouth.
    std::optional<FaceGuideTarget> proportionGuideTarget(const LMShownScene &shown, bool faceOnly) const;

    LMDesignController &m_design;
    LMDesignContext &m_context;
    QList<QPointer<QAbstractAnimation>> m_animations;
};
