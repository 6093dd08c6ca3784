#version 330 core
// Post-process pass over the chain's unit quad; the source is read upside down.
in vec4 vertex_pos;
in vec2 vertex_uv0;
uniform mat4 pvwMat;
out vec2 uv;

void main()
{
    uv = vec2(vertex_uv0.x, 1.0 - vertex_uv0.y);
    gl_Position = pvwMat * vertex_pos;
}
