// Ambient occlusion: the light factor of pixels that lie in a crease of the
// depth buffer, where geometry nearer than the surface stands close beside
// them. The pass multiplies it into the frame by blending.
#version 120

uniform sampler2D depth_texture;  // unit 1: the frame's depth (0 near .. 1 far)
uniform vec2 texture_size;        // window size in pixels
uniform float znear;              // the view's near and far planes, in the
uniform float zfar;               // caller's units scaled by 0.02

const int PAIRS = 8;
const float GOLDEN_ANGLE = 2.39996323;
const float RADIUS = 10.0;     // outermost sample, in pixels
const float BIAS = 0.02;       // depth difference that still counts as flat
const float RANGE = 2.0;       // beyond this a nearer sample no longer shades
const float STRENGTH = 0.9;

// Distance from the eye for a depth-buffer value of the perspective view.
float linear_depth(float depth)
{
    float z = depth * 2.0 - 1.0;
    return 2.0 * znear * zfar / (zfar + znear - z * (zfar - znear));
}


void main()
{
    vec2 uv = gl_TexCoord[0].st;
    float depth = texture2D(depth_texture, uv).r;
    if (depth >= 1.0 || zfar <= znear) {
        // Sky or an empty depth buffer: nothing to occlude.
        gl_FragColor = vec4(1.0);
        return;
    }
    float center = linear_depth(depth);
    vec2 pixel = 1.0 / max(texture_size, vec2(1.0));

    // Each pair of opposite samples spans a plane; 1/depth is linear across a
    // plane on screen, so a flat or sloping surface gives a midpoint at the
    // centre's own depth and only a crease gives one nearer than the centre.
    float occlusion = 0.0;
    for (int i = 0; i < PAIRS; ++i) {
        float f = float(i);
        float r = RADIUS * sqrt((f + 0.5) / float(PAIRS));
        float a = f * GOLDEN_ANGLE;
        vec2 offset = vec2(cos(a), sin(a)) * r * pixel;
        float first = texture2D(depth_texture, uv + offset).r;
        float second = texture2D(depth_texture, uv - offset).r;
        // Sky beside a surface says nothing about its shape.
        if (first >= 1.0 || second >= 1.0)
            continue;
        float midpoint = 2.0 / (1.0 / linear_depth(first) + 1.0 / linear_depth(second));
        float difference = center - midpoint;
        if (difference > BIAS)
            occlusion += 1.0 - smoothstep(0.0, RANGE, difference);
    }
    float light = 1.0 - STRENGTH * occlusion / float(PAIRS);
    gl_FragColor = vec4(light, light, light, 1.0);
}
