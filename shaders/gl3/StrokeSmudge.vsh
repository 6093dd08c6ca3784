#version 330 core
// Smudge strokes: the Catmull-Rom point and normal as for drawn strokes, but the width is in world units.
in vec4 vertex_pos;
in vec4 vertex_uv0; // (u, v, t, distance in world units)
in vec2 vertex_pos2;
in vec2 vertex_pos3;
in vec2 vertex_pos4;
uniform mat4 pvwMat;
uniform float depth;
uniform vec2 param0; // (brush radius in world units, parameter step of one sample)
uniform vec2 param1; // side mapping
out vec2 strokeUv;
out float strokeDistance;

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
    vec4 clip = pvwMat * vec4(point + normal * (param0.x * side), 0.0, 1.0);
    strokeUv = vertex_uv0.xy;
    strokeDistance = vertex_uv0.w;
    gl_Position = vec4(clip.xy / clip.w, depth, 1.0);
}
