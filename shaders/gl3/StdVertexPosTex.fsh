#version 330 core
in vec2 uv;
uniform sampler2D tex0;
uniform vec4 globalColor;
out vec4 fragColor;

void main()
{
    fragColor = texture(tex0, uv) * globalColor;
}
