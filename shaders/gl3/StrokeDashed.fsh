#version 330 core
// Dashes of dashed.y pixels in every dashed.x pixels along the stroke.
in float strokeDistance;
uniform vec4 globalColor;
uniform vec2 dashed; // (period, dash length) in pixels
out vec4 fragColor;

void main()
{
    float period = max(dashed.x, 1e-4);
    fragColor = mod(strokeDistance, period) <= dashed.y ? globalColor : vec4(0.0);
}
