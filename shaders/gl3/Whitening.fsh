#version 330 core
// Whitening: lowers the saturation by param0.x and scales the brightness by 2^(2 param0.y - 0.5).
// The draw colour does not apply.
in vec2 uv;
uniform sampler2D tex0;
uniform vec2 param0; // (whitening, brightness)
out vec4 fragColor;

vec3 rgbToHsv(vec3 c)
{
    vec4 k = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, k.wz), vec4(c.gb, k.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsvToRgb(vec3 c)
{
    vec4 k = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + k.xyz) * 6.0 - k.www);
    return c.z * mix(k.xxx, clamp(p - k.xxx, 0.0, 1.0), c.y);
}

void main()
{
    vec4 c = texture(tex0, uv);
    vec3 hsv = rgbToHsv(c.rgb);
    hsv.y *= 1.0 - param0.x;
    vec3 rgb = hsvToRgb(hsv) * exp2(2.0 * param0.y - 0.5);
    fragColor = vec4(rgb, c.a);
}
