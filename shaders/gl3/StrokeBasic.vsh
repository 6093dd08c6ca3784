#version 330 core
// Polyline and rectangle strokes: each vertex is pushed along its world-space offset direction by
// param0.x x length(direction) viewport pixels, so the width stays constant on screen.
in vec4 vertex_pos;
in vec2 vertex_uv0;
uniform mat4 pvwMat;
uniform float depth;
uniform vec2 param0; // (half width in pixels, spline parameter step)
uniform vec2 param2; // viewport size in pixels

void main()
{
    vec4 clip = pvwMat * vec4(vertex_pos.xy, 0.0, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec2 offset = vec2(0.0);
    float worldLength = length(vertex_uv0);
    if (worldLength >= 1e-5) {
        vec2 pixels = (pvwMat * vec4(vertex_uv0, 0.0, 0.0)).xy / clip.w * 0.5 * param2;
        float pixelLength = length(pixels);
        if (pixelLength >= 1e-5)
            offset = pixels / pixelLength * (param0.x * worldLength) * 2.0 / param2;
    }
    gl_Position = vec4(ndc + offset, depth, 1.0);
}
