#pragma once

#include <QString>

#include <optional>

class LMDesignContext;
class LMDesignController;

// Tooth outlines and their FDI tags on the design screen: the requests to identify a closed outline (the
// controller's toothIdentifierRequested, answered by the page's tooth picker), the tag the user picks with
// the tooth's simulation fill, the tag cleared when an outline is opened again, and the teeth restacked in
// FDI order.
//
// Contract:
// - GUI thread only; keeps no state. Every change of an outline holds the scene's lock.
// - Without a render item, its draw context or an outline of that id nothing happens.
// - Owned by its design controller, which it never outlives.
class LMDesignToothTags
{
public:
    LMDesignToothTags(LMDesignController &design, LMDesignContext &context);

    // An outline was closed by the tooth-outline tool, or asks to be identified.
    void closedStrokeWasCreated(uint identifier);
    // An outline was closed or opened again with the point editor; an opened one loses its tag.
    void strokeClosedDidChange(uint identifier, bool closed);
    void setToothTagForStroke(uint strokeId, uint toothId);
    // A tooth without its fill gets one.
    void completeUntaggedTooth(uint strokeId);
    void ensureToothOrdering();

private:
    // Asks the page to identify a closed outline, with a preview leaving margin times its size.
    void requestToothIdentifier(uint strokeId, float margin);
    // Gives the stroke its simulation fill (and, with a tag, the tag and its default rectangle).
    void completeTooth(uint strokeId, const std::optional<QString> &tag);

    LMDesignController &m_design;
    LMDesignContext &m_context;
};
