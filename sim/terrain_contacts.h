// Wheel (torus) and sphere contacts with the ground as one-step soft contact
// joints: friction and rolling resistance from the surface under the contact,
// stiffness growing with the tyre's compression.
#pragma once
#include "sim/bike.h"

enum { SURFACE_POINTS = 8 };

// One surface's friction and rolling-resistance points (a list ends at the
// first speed 0).
struct surface_tables {
  const float *friction_coef, *friction_speed;
  const float (*roll_coef)[2];
  const float *roll_speed;
};

// Friction coefficient at a squared sliding speed, linear in the square.
float surface_friction(const surface_tables *s, float squared_speed);
// Rolling-resistance pair (a, b) at a speed, linear in the speed.
void surface_rolling(const surface_tables *s, float speed, float out[2]);

// The tyre stiffens with the cube of its compression c = depth / tyre radius
// (at most 1): soft while it just touches, so light contacts do not chatter,
// and stiff near the rim, so a landing does not bottom out.
constexpr float TYRE_SPRING_TOUCHING = 1000; // lbf/ft at c = 0
constexpr float TYRE_SPRING_RISE = 24000;    // lbf/ft added at c = 1
constexpr float TYRE_DAMPING_TOUCHING = 200; // lbf per ft/s at c = 0
constexpr float TYRE_DAMPING_RISE = 2300;    // lbf per ft/s added at c = 1

// Spring and damping of a tyre compressed by depth (tyre radius r).
void tyre_softness(float depth, float tyre_radius, float *k, float *c);

// The contact found for a wheel becomes this tick's joint: fills the record
// (point, point velocity, normal, depth), makes the contact joint between the
// wheel body and the static world with its feedback in the record, and adds
// the rolling resistance. depth > 0.
void wheel_contact_make_joint(wheel_contact *wc, const float point[3], const float normal[3],
                              float depth, const surface_tables *surface, float grip);

// The lowest point of the ring of a wheel over a flat plane with upward
// normal n: the wheel-plane direction most against n (any direction across
// the axle when the axle is parallel to n).
void wheel_lowest_direction(const float axle[3], const float n[3], float out[3]);

// Contacts with the height field of the current terrain (terrain_instance()).
// The triangles are those of the height grid; outside the grid the border
// heights continue. Nothing touches while no terrain is loaded.

// Triangle kernels (vertices v[0..2], upward normal from their order). Depths
// above 0 penetrate; point and normal are filled whenever a depth is returned.
float torus_triangle_depth(float point[3], float normal[3], const float centre[3],
                           const float axle[3], float ring_radius, float tyre_radius,
                           const float v[3][3]);
// Face and crossing tests only: 0 where the boundary stage would be needed.
float torus_triangle_depth_face(float point[3], float normal[3], const float centre[3],
                                const float axle[3], float ring_radius, float tyre_radius,
                                const float v[3][3]);
// Smallest distance from the ring to the triangle's edges and vertices.
float torus_triangle_edges(const float centre[3], const float axle[3], float ring_radius,
                           float tyre_radius, const float v[3][3], const float triangle_normal[3],
                           float point[3], float normal[3]);
float sphere_triangle_depth(float point[3], float normal[3], const float centre[3], float radius,
                            const float v[3][3]);

// The point of the circle (centre, axis, radius) nearest p.
void ring_closest_point(float out[3], const float centre[3], const float axis[3], float radius,
                        const float p[3]);
// 0 (out = the line point) when the line runs parallel to the plane.
int line_plane_intersect(float out[3], const float line_point[3], const float line_direction[3],
                         const float plane_point[3], const float plane_normal[3]);
float point_plane_distance(const float q[3], const float plane_point[3], const float plane_normal[3]);

// Deepest contact among the triangles under the wheel or sphere; 1 when one
// has depth above 0. The normal never points down.
int wheel_terrain_deepest(const wheel_contact *wc, float point[3], float normal[3],
                          float *depth);
// The first face contact searching outward from the wheel's own cell.
int wheel_terrain_probe(const wheel_contact *wc, float point[3], float normal[3], float *depth);
// The height a sphere within radius of c must stand above (its lowest point)
// so that it cannot touch the terrain: over every vertex of the cells under
// it, by the searches' margin. Infinite where no cells are searched.
float terrain_clearance_under(const float c[3], float radius);
int sphere_terrain_deepest(const float centre[3], float radius, float point[3], float normal[3],
                           float *depth);

// This tick's contact of a wheel with the terrain: fills the record, makes
// the joint and adds rolling resistance; depth 0 and no joint when airborne.
int contact_wheel_terrain(wheel_contact *wc, float grip);
