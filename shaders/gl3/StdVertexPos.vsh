#version 330 core
// Flat-colour geometry: position only.
in vec4 vertex_pos;
uniform mat4 pvwMat;

void main()
{
    gl_Position = pvwMat * vertex_pos;
}
