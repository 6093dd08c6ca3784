#version 330 core
// Nine taps 1/512 of the texture apart; the weights sum to 0.98.
in vec2 uv;
uniform sampler2D tex0;
uniform vec4 globalColor;
out vec4 fragColor;

const float weights[9] = float[9](0.05, 0.09, 0.12, 0.15, 0.16, 0.15, 0.12, 0.09, 0.05);

void main()
{
    vec4 sum = vec4(0.0);
    for (int k = -4; k <= 4; ++k)
        sum += texture(tex0, vec2(uv.x + float(k) / 512.0, uv.y)) * weights[k + 4];
    fragColor = sum;
}
