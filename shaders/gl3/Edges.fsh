#version 330 core
in vec2 uv;
in vec2 uvLeft;
in vec2 uvRight;
in vec2 uvDown;
in vec2 uvUp;
in vec2 stripeUv;
uniform sampler2D tex0; // the mask whose edges are shown
uniform sampler2D tex1; // the stripes
uniform vec4 globalColor;
out vec4 fragColor;

void main()
{
    float centre = texture(tex0, uv).r;
    float laplacian = texture(tex0, uvLeft).r + texture(tex0, uvRight).r + texture(tex0, uvDown).r
                      + texture(tex0, uvUp).r - 4.0 * centre;
    fragColor = laplacian * texture(tex1, stripeUv).r * globalColor;
}
