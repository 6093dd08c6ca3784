#version 330 core
// Catmull-Rom strokes. A vertex carries the first of four control points; the other three come from the
// vertices 2s, 4s and 6s further on (the device's spline layout). The point on the span at parameter t
// is moved param0.x x side pixels along the normal (the tangent turned by +90 degrees).
in vec4 vertex_pos;  // P0
in vec4 vertex_uv0;  // (across-width u, side v, spline parameter t, distance w in world units)
in vec2 vertex_pos2; // P1
in vec2 vertex_pos3; // P2
in vec2 vertex_pos4; // P3
uniform mat4 pvwMat;
uniform float depth;
uniform vec2 param0; // (half width in pixels, parameter step of one sample)
uniform vec2 param1; // side mapping: side = v x param1.x + param1.y
uniform vec2 param2; // viewport size in pixels
out float strokeDistance; // along the stroke, in pixels
out vec2 strokeUv;   // (u, v)
out vec2 worldPos;   // the moved point in world units

vec2 catmullRom(vec2 p0, vec2 p1, vec2 p2, vec2 p3, float t)
{
    float t2 = t * t;
    float t3 = t2 * t;
    return 0.5 * ((p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t2 + (3.0 * (p1 - p2) + p3 - p0) * t3)
           + p1;
}

void main()
{
    vec2 p0 = vertex_pos.xy;
    float t = vertex_uv0.z;
    vec2 point = catmullRom(p0, vertex_pos2, vertex_pos3, vertex_pos4, t);
    vec2 tangent = catmullRom(p0, vertex_pos2, vertex_pos3, vertex_pos4, t + param0.y) - point;
    vec2 normal = vec2(-tangent.y, tangent.x);
    float normalLength = length(normal);
    normal = normalLength < 1e-5 ? vec2(0.0, 1.0) : normal / normalLength;
    float side = vertex_uv0.y * param1.x + param1.y;

    vec4 clip = pvwMat * vec4(point, 0.0, 1.0);
    vec2 normalPixels = (pvwMat * vec4(normal, 0.0, 0.0)).xy / clip.w * 0.5 * param2;
    float pixelsPerWorld = length(normalPixels);
    vec2 offset = vec2(0.0);
    vec2 worldOffset = vec2(0.0);
    if (pixelsPerWorld >= 1e-5) {
        offset = normalPixels / pixelsPerWorld * (param0.x * side) * 2.0 / param2;
        worldOffset = normal * (param0.x * side / pixelsPerWorld);
    }
    strokeDistance = vertex_uv0.w * pixelsPerWorld;
    strokeUv = vertex_uv0.xy;
    worldPos = point + worldOffset;
    gl_Position = vec4(clip.xy / clip.w + offset, depth, 1.0);
}
