#pragma once

#include <QString>

// A case's record of one variation (one scene): its display name, the scene id as QUuid text with
// braces, and the data type of the stored scene payload (LMCaseDataKeys::sceneDataType...).
struct CaseSceneEntry
{
    QString name;
    QString sceneId;
    QString sceneDataType;

    friend bool operator==(const CaseSceneEntry &, const CaseSceneEntry &) = default;
};
