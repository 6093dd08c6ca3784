#version 330 core
// Softens alpha transitions; the colour stays that of the centre sample.
in vec2 coords[9];
uniform sampler2D tex0;
uniform vec4 globalColor;
out vec4 fragColor;

const float weights[4] = float[4](0.233308, 0.135928, 0.051383, 0.012595);

void main()
{
    vec4 centre = texture(tex0, coords[0]);
    if (centre.a == 0.0) {
        fragColor = centre;
        return;
    }
    float alpha = 0.133571 * centre.a;
    for (int i = 0; i < 4; ++i)
        alpha += weights[i] * (texture(tex0, coords[1 + 2 * i]).a + texture(tex0, coords[2 + 2 * i]).a);
    fragColor = vec4(centre.rgb, alpha);
}
