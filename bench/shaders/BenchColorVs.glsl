#version 330 core
// Pixel position (x, y) and texture coordinates (z, w) in; Direct3D clip space out.
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
flat out vec4 vColor;
noperspective out vec2 vUv;
const vec2 kTarget = vec2(1280.0, 720.0);
void main() {
    gl_Position = vec4(position.x / kTarget.x * 2.0 - 1.0, 1.0 - position.y / kTarget.y * 2.0, 0.5, 1.0);
    vColor = color;
    vUv = position.zw;
}
