#version 330 core
// White on even columns; odd columns are discarded.
layout(location = 0) out vec4 outColor;
void main() {
    if ((int(gl_FragCoord.x) & 1) == 1)
        discard;
    outColor = vec4(1.0);
}
