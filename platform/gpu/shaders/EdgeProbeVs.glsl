#version 330 core
// The probe triangle: positions come straight from the buffer.
layout(location = 0) in vec2 position;
void main() {
    gl_Position = vec4(position, 0.5, 1.0);
}
