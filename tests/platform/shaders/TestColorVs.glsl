#version 330 core
// Position passes through; the colour goes on to the pixel program.
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
out vec4 vColor;
void main() {
    gl_Position = position;
    vColor = color;
}
