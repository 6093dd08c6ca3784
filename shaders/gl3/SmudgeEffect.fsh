#version 330 core
// Lays the sampled photo patch (tex0, stored across-then-along) along the stroke, with the brush mask
// (tex1) softening its start and end.
in vec2 strokeUv;
in float strokeDistance;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform vec4 globalColor;
uniform vec2 param0; // (brush radius, parameter step)
uniform vec2 param2; // (sample texture width, stroke length)
out vec4 fragColor;

void main()
{
    vec4 sampleColor = texture(tex0, strokeUv.yx);
    float radius = max(param0.x, 1e-6);
    // 0.5 (the mask's middle) along the stroke; towards 0 within one radius of either end.
    float x = clamp(min(0.5, min(strokeDistance, param2.y - strokeDistance) * 0.5 / radius), 0.0, 0.5);
    float mask = texture(tex1, vec2(x, strokeUv.y)).a;
    float alpha = sampleColor.a == 0.0 ? 0.0 : mask * globalColor.a;
    fragColor = vec4(sampleColor.rgb, alpha);
}
