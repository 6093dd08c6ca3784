#version 330 core
// Edge highlight: the four neighbours of the texel for the Laplacian, and the animated stripe coordinate.
in vec4 vertex_pos;
in vec2 vertex_uv0;
uniform mat4 pvwMat;
uniform vec3 param0; // (step in x, step in y, stripe phase)
out vec2 uv;
out vec2 uvLeft;
out vec2 uvRight;
out vec2 uvDown;
out vec2 uvUp;
out vec2 stripeUv;

void main()
{
    uv = vertex_uv0;
    uvLeft = uv - vec2(param0.x, 0.0);
    uvRight = uv + vec2(param0.x, 0.0);
    uvDown = uv - vec2(0.0, param0.y);
    uvUp = uv + vec2(0.0, param0.y);
    stripeUv = uv * 16.0 + vec2(param0.z);
    gl_Position = pvwMat * vertex_pos;
}
