/*
 * Wraps a drawing's body in an svg element and compares lists of points within a tolerance.
 */
#pragma once

#include "../math/MathPrinters.h"

#include "math/Vector2.h"

#include <QString>

#include <gtest/gtest.h>

#include <vector>

// A drawing of 100 x 100 pixels (unless svgAttributes say otherwise) around body.
inline QString svgDocument(const QString &body,
    const QString &svgAttributes = QStringLiteral(R"(width="100" height="100" viewBox="0 0 100 100")"))
{
    // Both markers are filled in one call, so marker-like text inside the attributes is not
    // replaced in turn.
    return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" %1>%2</svg>)").arg(svgAttributes, body);
}

inline void expectPoints(
    const std::vector<Vector2> &actual, const std::vector<Vector2> &expected, float tolerance = 1e-4f)
{
    // Checked first because the loop indexes both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance);
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance);
    }
}
