#version 330 core
// Radial power-law warp inside the disc inscribed in the texture square: a fragment at distance d from
// the centre samples at distance d^strength. The draw colour does not apply.
in vec2 uv;
uniform sampler2D tex0;
uniform float param0; // strength, 0..1; 1 is the identity
out vec4 fragColor;

void main()
{
    vec2 p = 2.0 * uv - 1.0;
    float d = length(p);
    vec2 coord = uv;
    if (d > 0.0 && d < 1.0) {
        float theta = atan(p.y, p.x);
        float r = pow(d, param0);
        coord = (vec2(r * cos(theta), r * sin(theta)) + 1.0) * 0.5;
    }
    fragColor = texture(tex0, coord);
}
