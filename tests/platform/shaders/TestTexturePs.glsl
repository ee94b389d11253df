#version 330 core
// Samples texture 0 (with sampler 0) at the colour's red and green, level 0.
uniform sampler2D PSTexture0;
in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = textureLod(PSTexture0, vColor.xy, 0.0);
}
