#version 330 core
// Nine samples on one diagonal through the texel, 0.5 / scale pixels of the rectangle per step.
in vec4 vertex_pos;
in vec2 vertex_uv0;
uniform mat4 pvwMat;
uniform vec3 param0; // (1 / width, 1 / height, scale)
out vec2 coords[9];

const float offsets[4] = float[4](1.458430, 3.403985, 5.351806, 7.302940);

void main()
{
    vec2 t = vec2(vertex_uv0.x, 1.0 - vertex_uv0.y);
    vec2 stepSize = 0.5 * vec2(param0.x / param0.z, param0.y / param0.z);
    coords[0] = t;
    for (int i = 0; i < 4; ++i) {
        coords[1 + 2 * i] = t + offsets[i] * stepSize;
        coords[2 + 2 * i] = t - offsets[i] * stepSize;
    }
    gl_Position = pvwMat * vertex_pos;
}
