#include "simulation/SvgTransformList.h"

#include "simulation/SvgNumberScanner.h"

#include <cmath>
#include <numbers>

namespace LibVellox {

namespace {

// The affine map (x, y) -> (a x + c y + e, b x + d y + f).
Matrix3x3 affine(float a, float b, float c, float d, float e, float f)
{
    return Matrix3x3(a, b, 0.0f, c, d, 0.0f, e, f, 1.0f);
}

float radians(float degrees)
{
    return degrees / 180.0f * std::numbers::pi_v<float>;
}

// Reads "name(args)" at the cursor into one matrix.
std::optional<Matrix3x3> readTransform(SvgNumberScanner &scanner)
{
    static constexpr struct
    {
        QStringView name;
        int minArguments;
        int maxArguments;
    } kinds[] = {
        { u"matrix", 6, 6 },
        { u"translate", 1, 2 },
        { u"scale", 1, 2 },
        { u"rotate", 1, 3 },
        { u"skewX", 1, 1 },
        { u"skewY", 1, 1 },
    };
    for (const auto &kind : kinds) {
        if (!scanner.rest().startsWith(kind.name))
            continue;
        for (qsizetype i = 0; i < kind.name.size(); ++i)
            scanner.advance();
        scanner.skipWhitespace();
        if (scanner.peek() != u'(')
            return std::nullopt;
        scanner.advance();
        scanner.skipWhitespace();
        float a[6] = {};
        int count = 0;
        while (scanner.peek() != u')') {
            if (count == kind.maxArguments || !scanner.readNumber(a[count]))
                return std::nullopt;
            ++count;
            scanner.skipSeparator();
        }
        scanner.advance();
        // rotate takes an angle alone or an angle and a centre.
        if (count < kind.minArguments || (kind.name == u"rotate" && count == 2))
            return std::nullopt;

        if (kind.name == u"matrix")
            return affine(a[0], a[1], a[2], a[3], a[4], a[5]);
        if (kind.name == u"translate")
            return affine(1.0f, 0.0f, 0.0f, 1.0f, a[0], count > 1 ? a[1] : 0.0f);
        if (kind.name == u"scale")
            return affine(a[0], 0.0f, 0.0f, count > 1 ? a[1] : a[0], 0.0f, 0.0f);
        if (kind.name == u"skewX")
            return affine(1.0f, 0.0f, std::tan(radians(a[0])), 1.0f, 0.0f, 0.0f);
        if (kind.name == u"skewY")
            return affine(1.0f, std::tan(radians(a[0])), 0.0f, 1.0f, 0.0f, 0.0f);
        const float cosine = std::cos(radians(a[0]));
        const float sine = std::sin(radians(a[0]));
        Matrix3x3 rotation = affine(cosine, sine, -sine, cosine, 0.0f, 0.0f);
        if (count == 3) {
            // About (cx, cy): there and back again around the rotation.
            Matrix3x3 aboutCentre = affine(1.0f, 0.0f, 0.0f, 1.0f, -a[1], -a[2]);
            aboutCentre *= rotation;
            aboutCentre *= affine(1.0f, 0.0f, 0.0f, 1.0f, a[1], a[2]);
            return aboutCentre;
        }
        return rotation;
    }
    return std::nullopt;
}

} // namespace

std::optional<Matrix3x3> readSvgTransformList(QStringView text)
{
    SvgNumberScanner scanner(text);
    Matrix3x3 result;
    scanner.skipWhitespace();
    while (!scanner.atEnd()) {
        const std::optional<Matrix3x3> transform = readTransform(scanner);
        if (!transform)
            return std::nullopt;
        // A later entry acts on the point first: the earlier ones are applied after it.
        Matrix3x3 combined = *transform;
        combined *= result;
        result = combined;
        scanner.skipSeparator();
    }
    return result;
}

} // namespace LibVellox
