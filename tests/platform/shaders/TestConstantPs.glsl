#version 330 core
// Writes register 0 of constant buffer 0.
layout(std140) uniform PSConstants0 {
    vec4 color;
};
layout(location = 0) out vec4 outColor;
void main() {
    outColor = color;
}
