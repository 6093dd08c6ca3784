#version 330 core
// The lip shadow: fades out at both ends of its length, across its width, and vertically over its box.
in vec2 strokeUv;
in vec2 worldPos;
uniform vec4 globalColor;
uniform vec2 fadeParam; // vertical fade: (scale, offset) applied to the world y
out vec4 fragColor;

void main()
{
    float u = strokeUv.x;
    float v = strokeUv.y;
    float horizontal = u <= 0.2 ? u / 0.2 : (u >= 0.8 ? (1.0 - u) / 0.2 : 1.0);
    float vertical = clamp(worldPos.y * fadeParam.x + fadeParam.y, 0.0, 1.0);
    fragColor = globalColor * (1.0 - v) * horizontal * vertical;
}
