#version 330 core
// The loupe: the magnified view (tex0) inside its round mask (tex1), under its frame (tex2).
in vec2 uv;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
uniform vec4 globalColor;
out vec4 fragColor;

void main()
{
    vec4 background = texture(tex0, uv);
    vec4 mask = texture(tex1, uv);
    vec4 frame = texture(tex2, uv);
    fragColor = vec4(mix(background.rgb, frame.rgb, frame.a), max(mask.a, frame.a)) * globalColor;
}
