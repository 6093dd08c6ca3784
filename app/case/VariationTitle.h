#pragma once

#include <QString>

// The title a variation is shown under: a design left with the name a new one is stored under ("unnamed
// design"), an empty name or a copy's bare number reads "Design <n>" (n: its place in the case's list from
// 1, or the number); any other name as it is stored. Notices and the copies a conflict keeps name a
// variation by this title, so that a person finds the one they mean in the variation bar.
QString variationTitle(const QString &storedName, int position);
