#version 330 core
// Shade texture mix: plain and whitened shade (units 0, 1) and their highlight versions (units 2, 3).
in vec2 uv;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
uniform sampler2D tex3;
uniform vec4 globalColor;
uniform vec3 param0; // (colour mix, highlight mix, brightness)
out vec4 fragColor;

void main()
{
    vec4 colour = mix(texture(tex0, uv), texture(tex1, uv), param0.x);
    vec4 highlight = mix(texture(tex2, uv), texture(tex3, uv), param0.x);
    vec4 m = mix(colour, highlight, param0.y);
    m.rgb *= exp2(2.0 * param0.z - 0.5);
    fragColor = m * globalColor;
}
