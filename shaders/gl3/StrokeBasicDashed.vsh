#version 330 core
// As StrokeBasic.vsh; the third uv component is the distance along the stroke in world units, passed on
// in pixels for the dash pattern.
in vec4 vertex_pos;
in vec3 vertex_uv0;
uniform mat4 pvwMat;
uniform float depth;
uniform vec2 param0;
uniform vec2 param2;
out float strokeDistance;

void main()
{
    vec4 clip = pvwMat * vec4(vertex_pos.xy, 0.0, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec2 offset = vec2(0.0);
    // Pixels per world unit along x, for vertices without an offset direction.
    float pixelsPerWorld = length((pvwMat * vec4(1.0, 0.0, 0.0, 0.0)).xy / clip.w * 0.5 * param2);
    float worldLength = length(vertex_uv0.xy);
    if (worldLength >= 1e-5) {
        vec2 pixels = (pvwMat * vec4(vertex_uv0.xy, 0.0, 0.0)).xy / clip.w * 0.5 * param2;
        float pixelLength = length(pixels);
        if (pixelLength >= 1e-5) {
            offset = pixels / pixelLength * (param0.x * worldLength) * 2.0 / param2;
            pixelsPerWorld = pixelLength / worldLength;
        }
    }
    strokeDistance = vertex_uv0.z * pixelsPerWorld;
    gl_Position = vec4(ndc + offset, depth, 1.0);
}
