/*
 * Turns path data and point lists into builder calls. readSvgPathData holds the command letter in
 * force, readArguments fills one group of numbers for it, and execute makes the group into a
 * builder call, with relative coordinates added to the builder's current point. A group reaches
 * the builder only when it was read whole, so an error leaves just the complete segments before
 * it.
 */
#include "simulation/SvgPathData.h"

#include "simulation/SvgNumberScanner.h"
#include "simulation/SvgPathBuilder.h"

namespace LibVellox {

namespace {

// The number of arguments of a path command, by its upper-case letter; -1 for no command.
int argumentCount(char16_t command)
{
    switch (command) {
    case u'M':
    case u'L':
    case u'T':
        return 2;
    case u'H':
    case u'V':
        return 1;
    case u'C':
        return 6;
    case u'S':
    case u'Q':
        return 4;
    case u'A':
        return 7;
    case u'Z':
        return 0;
    // -1 and not 0, since Z is a command that takes 0 arguments.
    default:
        return -1;
    }
}

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

// Reads one argument group of the command; the arc's flags may stand without separators.
bool readArguments(SvgNumberScanner &scanner, char16_t command, int count, float *arguments)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            scanner.skipSeparator();
        // Arguments 3 and 4 are the large-arc and sweep flags; execute turns them back into bools.
        if (command == u'A' && (i == 3 || i == 4)) {
            bool flag = false;
            if (!scanner.readFlag(flag))
                return false;
            arguments[i] = flag ? 1.0f : 0.0f;
        } else if (!scanner.readNumber(arguments[i])) {
            return false;
        }
    }
    return true;
}

void execute(SvgPathBuilder &builder, char16_t letter, const float *a)
{
    const char16_t command = upper(letter);
    const bool relative = letter != command;
    const Vector2 origin = relative ? builder.currentPoint() : Vector2();
    const auto point = [&](int i) { return Vector2(origin.x + a[i], origin.y + a[i + 1]); };
    switch (command) {
    case u'M':
        builder.moveTo(point(0));
        break;
    case u'L':
    case u'T':
        builder.segmentTo(point(0));
        break;
    case u'H':
        // The other coordinate comes from the current point in both cases, as origin holds it only
        // for relative commands: from (10, 20), H 30 ends at (30, 20) and h 30 at (40, 20).
        builder.segmentTo(Vector2(origin.x + a[0], builder.currentPoint().y));
        break;
    case u'V':
        builder.segmentTo(Vector2(builder.currentPoint().x, origin.y + a[0]));
        break;
    case u'C':
        builder.segmentTo(point(4));
        break;
    case u'S':
    case u'Q':
        builder.segmentTo(point(2));
        break;
    case u'A':
        // Only the end point is relative; radii, rotation and flags are taken as they stand.
        builder.arcTo(Vector2(a[0], a[1]), a[2], a[3] != 0.0f, a[4] != 0.0f, point(5));
        break;
    case u'Z':
        builder.closePath();
        break;
    }
}

} // namespace

void readSvgPathData(QStringView data, SvgPathBuilder &builder)
{
    SvgNumberScanner scanner(data);
    char16_t command = 0;
    float arguments[7] = {};
    scanner.skipWhitespace();
    while (!scanner.atEnd() && !builder.budgetSpent()) {
        const char16_t next = scanner.peek().unicode();
        // Anything but a command letter starts another group for the command in force, so "L 1 2 3
        // 4" draws two lines.
        if (argumentCount(upper(next)) >= 0) {
            // The data must open with a move-to.
            if (command == 0 && upper(next) != u'M')
                return;
            command = next;
            scanner.advance();
            scanner.skipWhitespace();
            if (upper(command) == u'Z') {
                execute(builder, command, arguments);
                // command stays Z, so a number that follows ends the reading below. Taken as a
                // group of 0 arguments, it would consume no text and close the subpath over and
                // over.
                continue;
            }
        } else if (command == 0 || upper(command) == u'Z') {
            // Numbers with no command to take them.
            return;
        }
        if (!readArguments(scanner, upper(command), argumentCount(upper(command)), arguments))
            return;
        execute(builder, command, arguments);
        // Further pairs after a move-to are lines.
        if (command == u'M')
            command = u'L';
        else if (command == u'm')
            command = u'l';
        scanner.skipSeparator();
    }
}

void readSvgPointList(QStringView points, bool closed, SvgPathBuilder &builder)
{
    SvgNumberScanner scanner(points);
    scanner.skipWhitespace();
    bool first = true;
    while (!scanner.atEnd() && !builder.budgetSpent()) {
        float x = 0.0f;
        float y = 0.0f;
        if (!scanner.readNumber(x))
            break;
        scanner.skipSeparator();
        // A lone x at the end is dropped: "0,0 10,0 5" gives two points. Leaving the loop rather
        // than the function still closes a polygon.
        if (!scanner.readNumber(y))
            break;
        if (first)
            builder.moveTo(Vector2(x, y));
        else
            builder.segmentTo(Vector2(x, y));
        first = false;
        scanner.skipSeparator();
    }
    if (closed)
        builder.closePath();
}

} // namespace LibVellox
