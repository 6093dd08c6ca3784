#version 330 core
// Used for opaque white draws: the colour multiply would change nothing.
in vec2 uv;
uniform sampler2D tex0;
out vec4 fragColor;

void main()
{
    fragColor = texture(tex0, uv);
}
