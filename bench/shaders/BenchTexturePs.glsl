#version 330 core
uniform sampler2D PSTexture0;
noperspective in vec2 vUv;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = texture(PSTexture0, vUv);
}
