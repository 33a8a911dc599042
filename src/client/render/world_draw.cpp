// Client drawing of the world and its objects (client build only).
// Bullet's k-DOP box classification switches over all eight sign cases, which
// the compiler cannot see through when it inlines the query.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "world.h"
#pragma GCC diagnostic pop

#include <GL/glew.h>

#include <cmath>
#include <cstdio>

#include "draw.h"
#include "voxel_mesh.h"
#include "world_mesh.h"

GLDebugDrawer debug_draw;

namespace World {

// The world mesh registered with the world, which draws its blocks and props;
// null when they are drawn one by one.
static WorldMesh* get_mesh(const World* world)
{
    return dynamic_cast<WorldMesh*>(world->block_listener);
}

void WorldObject::multiply_matrix()
{
    if (motion_state == nullptr) {
        glTranslatef(rest_position.x, rest_position.y, rest_position.z);
        return;
    }
    btTransform transform;
    motion_state->getWorldTransform(transform);
    btScalar m[16];
    transform.getOpenGLMatrix(m);
    glMultMatrixf(m);
}

void BlockObject::draw()
{
    RGBColor c = color;
    c.multiply(1.0f - float(damage) * 0.075f); // 7.5 % darker per damage point
    glPushMatrix();
    multiply_matrix();
    draw_cube(0.0f, 0.0f, 0.0f, 32.0f, c.r, c.g, c.b, 255);
    glPopMatrix();
}

void ModelObject::draw(float alpha)
{
    // Hidden props are drawn by the game scene in a second, translucent pass.
    if (model == nullptr || (hide && alpha == 1.0f))
        return;
    // The step the mesh gave the prop, apart from those it touches.
    set_prop_polygon_offset(drawn_polygon_offset(polygon_offset));
    glPushMatrix();
    glm::vec3 position = get_position(true);
    glTranslatef(position.x, position.y, position.z);
    glScalef(scale, scale, scale);
    if (!hide && alpha == 1.0f)
        model->draw();
    else
        model->draw_immediate(alpha, true);
    glPopMatrix();
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void ModelObject::draw()
{
    draw(1.0f);
}

void World::draw()
{
    FrustumRenderer renderer(nullptr);
    for (WorldObject* object : objects) {
        if (!object->destroyed)
            renderer.draw(object);
    }
    renderer.finish();
}

// Switches GL blending only when it changes, and remembers the state.
static void set_blending(bool& blending, bool want)
{
    if (want == blending)
        return;
    blending = want;
    if (blending)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

FrustumRenderer::FrustumRenderer(std::vector<WorldObject*>* deferred)
    : deferred(deferred), blend(glIsEnabled(GL_BLEND) == GL_TRUE), blending(blend)
{ }

void FrustumRenderer::draw(WorldObject* object)
{
    // Blocks and props draw with alpha 1, which blending leaves as it is:
    // without it the rasteriser need not read the frame back.
    set_blending(blending, blend && object->type != BLOCK_OBJECT && object->type != MODEL_OBJECT);
    object->draw();
    // Mesa's rasteriser threads start on what was submitted only at a flush;
    // without one they wait for the whole frame.
    if (++drawn % 500 == 0)
        glFlush();
}

void FrustumRenderer::finish()
{
    set_blending(blending, blend);
}

void FrustumRenderer::Process(const btDbvtNode* leaf)
{
    const btBroadphaseProxy* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
    if (proxy == nullptr)
        return;
    const btCollisionObject* body = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (body == nullptr)
        return;
    WorldObject* object = static_cast<WorldObject*>(body->getUserPointer());
    if (object == nullptr || object->destroyed)
        return;
    // Blocks and props come from the world mesh when there is one.
    if ((object->type == BLOCK_OBJECT || object->type == MODEL_OBJECT) && get_mesh(object->world) != nullptr)
        return;
    if (object->type == EFFECT_OBJECT) {
        deferred->push_back(object);
        return;
    }
    draw(object);
}

void FrustumRenderer::Process(const btDbvtNode* leaf, btScalar)
{
    Process(leaf);
}

void World::draw(const glm::mat4& m)
{
    // The six clip planes of the combined matrix; a box is outside a plane
    // (n, o) when n . x + o < 0 for all its points.
    auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 planes[6] = {
        row(3) - row(0), row(3) + row(0), row(3) - row(1), row(3) + row(1), row(3) - row(2), row(3) + row(2)};
    btVector3 normals[6];
    btScalar offsets[6];
    for (int i = 0; i < 6; i++) {
        normals[i] = btVector3(planes[i].x, planes[i].y, planes[i].z);
        offsets[i] = planes[i].w;
    }
    if (WorldMesh* mesh = get_mesh(this))
        mesh->draw(m);
    std::vector<WorldObject*> deferred;
    FrustumRenderer renderer(&deferred);
    // Fixed set (static bodies) first, then the dynamic set.
    btDbvt::collideKDOP(broadphase->m_sets[1].m_root, normals, offsets, 6, renderer);
    btDbvt::collideKDOP(broadphase->m_sets[0].m_root, normals, offsets, 6, renderer);
    renderer.finish();
    for (WorldObject* object : deferred)
        object->draw();
}

} // namespace World

void GLDebugDrawer::drawLine(
    const btVector3& from, const btVector3& to, const btVector3& from_color, const btVector3& to_color)
{
    glBegin(GL_LINES);
    glColor3f(from_color.x(), from_color.y(), from_color.z());
    glVertex3f(from.x(), from.y(), from.z());
    glColor3f(to_color.x(), to_color.y(), to_color.z());
    glVertex3f(to.x(), to.y(), to.z());
    glEnd();
}

void GLDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    drawLine(from, to, color, color);
}

void GLDebugDrawer::drawTriangle(
    const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color, btScalar alpha)
{
    btVector3 normal = (b - a).cross(c - a);
    if (normal.length2() > 0)
        normal.normalize();
    glBegin(GL_TRIANGLES);
    glColor4f(color.x(), color.y(), color.z(), alpha);
    glNormal3f(normal.x(), normal.y(), normal.z());
    glVertex3f(a.x(), a.y(), a.z());
    glVertex3f(b.x(), b.y(), b.z());
    glVertex3f(c.x(), c.y(), c.z());
    glEnd();
}

void GLDebugDrawer::drawSphere(const btVector3& center, btScalar radius, const btVector3& color)
{
    // Six latitude bands, five longitude divisions.
    const int lats = 6, longs = 5;
    const float pi = float(M_PI);
    glColor4f(color.x(), color.y(), color.z(), 1.0f);
    for (int i = 0; i < lats; i++) {
        float lat0 = pi * (-0.5f + float(i) / lats);
        float lat1 = pi * (-0.5f + float(i + 1) / lats);
        float z0 = std::sin(lat0), zr0 = std::cos(lat0);
        float z1 = std::sin(lat1), zr1 = std::cos(lat1);
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= longs; j++) {
            float lng = 2.0f * pi * float(j) / longs;
            float x = std::cos(lng), y = std::sin(lng);
            glNormal3f(x * zr0, y * zr0, z0);
            glVertex3f(
                center.x() + radius * x * zr0, center.y() + radius * y * zr0, center.z() + radius * z0);
            glNormal3f(x * zr1, y * zr1, z1);
            glVertex3f(
                center.x() + radius * x * zr1, center.y() + radius * y * zr1, center.z() + radius * z1);
        }
        glEnd();
    }
}

void GLDebugDrawer::drawContactPoint(
    const btVector3& point, const btVector3& normal, btScalar, int, const btVector3& color)
{
    btVector3 to = point + normal;
    glBegin(GL_LINES);
    glColor4f(color.x(), color.y(), color.z(), 1.0f);
    glVertex3f(point.x(), point.y(), point.z());
    glVertex3f(to.x(), to.y(), to.z());
    glEnd();
}

void GLDebugDrawer::reportErrorWarning(const char* text)
{
    printf("%s\n", text);
}

void GLDebugDrawer::draw3dText(const btVector3& position, const char*)
{
    glRasterPos3f(position.x(), position.y(), position.z());
}

void GLDebugDrawer::setDebugMode(int mode)
{
    debug_mode = mode;
}

int GLDebugDrawer::getDebugMode() const
{
    return 1; // wireframe, whatever was stored
}
