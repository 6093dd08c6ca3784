#version 330 core
// Textured quads and fills: the texture coordinate passes through.
in vec4 vertex_pos;
in vec2 vertex_uv0;
uniform mat4 pvwMat;
out vec2 uv;

void main()
{
    uv = vertex_uv0;
    gl_Position = pvwMat * vertex_pos;
}
