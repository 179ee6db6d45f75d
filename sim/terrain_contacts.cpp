#include "sim/terrain_contacts.h"

#include <algorithm>
#include <cmath>

#include "sim/physics_world.h"
#include "core/maths.h"
#include "track/terrain.h"

float surface_friction(const surface_tables *s, float sq) {
  int i = 0;
  while (i < SURFACE_POINTS && s->friction_speed[i] != 0 &&
         !(sq < s->friction_speed[i] * s->friction_speed[i]))
    i++;
  if (i == 0)
    return s->friction_coef[0];
  if (i == SURFACE_POINTS || s->friction_speed[i] == 0)
    return s->friction_coef[i - 1];
  float a = s->friction_speed[i - 1] * s->friction_speed[i - 1];
  float b = s->friction_speed[i] * s->friction_speed[i];
  float t = clampf((sq - a) / (b - a), 0, 1);
  return s->friction_coef[i - 1] + (s->friction_coef[i] - s->friction_coef[i - 1]) * t;
}

void surface_rolling(const surface_tables *s, float sp, float out[2]) {
  int i = 0;
  while (i < SURFACE_POINTS && s->roll_speed[i] != 0 && !(sp < s->roll_speed[i]))
    i++;
  if (i == 0 || i == SURFACE_POINTS || s->roll_speed[i] == 0) {
    int j = i == 0 ? 0 : i - 1;
    out[0] = s->roll_coef[j][0];
    out[1] = s->roll_coef[j][1];
    return;
  }
  float t = clampf((sp - s->roll_speed[i - 1]) / (s->roll_speed[i] - s->roll_speed[i - 1]), 0, 1);
  for (int k = 0; k < 2; k++)
    out[k] = s->roll_coef[i - 1][k] + (s->roll_coef[i][k] - s->roll_coef[i - 1][k]) * t;
}

void tyre_softness(float depth, float tyre_radius, float *k, float *c) {
  float x = tyre_radius > 0 ? fminf(depth / tyre_radius, 1) : 1;
  float x3 = x * x * x;
  *k = TYRE_SPRING_RISE * x3 + TYRE_SPRING_TOUCHING;
  *c = TYRE_DAMPING_RISE * x3 + TYRE_DAMPING_TOUCHING;
}

void wheel_lowest_direction(const float axle[3], const float n[3], float out[3]) {
  float t[3];
  cross3(t, n, axle);
  cross3(out, t, axle);
  if (dot3(out, n) > 0)
    for (int k = 0; k < 3; k++)
      out[k] = -out[k];
  float len = sqrtf(dot3(out, out));
  if (len < 1e-6f) {
    // Axle along the normal: the ring lies flat and every point is lowest.
    float trial[3] = {fabsf(axle[0]) < 0.9f ? 1.0f : 0.0f, fabsf(axle[0]) < 0.9f ? 0.0f : 1.0f, 0};
    float along = dot3(trial, axle);
    for (int k = 0; k < 3; k++)
      out[k] = trial[k] - along * axle[k];
    len = sqrtf(dot3(out, out));
  }
  for (int k = 0; k < 3; k++)
    out[k] /= len;
}

void wheel_contact_make_joint(wheel_contact *wc, const float point[3], const float normal[3],
                              float depth, const surface_tables *surface, float grip) {
  dBodyID body = wc->body;
  dVector3 pv;
  dBodyGetPointVel(body, point[0], point[1], point[2], pv);
  for (int k = 0; k < 3; k++) {
    wc->point[k] = point[k];
    wc->point_velocity[k] = (float)pv[k];
    wc->normal[k] = normal[k];
  }
  wc->depth = depth;
  const float *v = wc->point_velocity;

  float mu = surface_friction(surface, dot3(v, v)) * grip;
  float k, d;
  tyre_softness(depth, wc->tyre_radius, &k, &d);
  float compression = wc->tyre_radius > 0 ? fminf(depth / wc->tyre_radius, 1) : 1;
  float f[3];
  cross3(f, normal, v);
  if (dot3(f, f) < 1.0f / 1024) {
    dVector3 axle;
    dBodyVectorToWorld(body, wc->axle[0], wc->axle[1], wc->axle[2], axle);
    float a[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
    cross3(f, normal, a);
  }
  float fl = dot3(f, f), fdir1[3];
  if (fl > 0) {
    fl = sqrtf(fl);
    for (int i = 0; i < 3; i++)
      fdir1[i] = f[i] / fl;
  }
  dJointID j = contact_joint_add(body, nullptr, point, normal, depth, CONTACT_FRICTION, mu,
                                 soft_erp_cfm(k, d), fl > 0 ? fdir1 : nullptr);
  dJointSetFeedback(j, &wc->feedback);

  const dReal *lv = dBodyGetLinearVel(body);
  float u[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
  float along = dot3(u, normal);
  for (int i = 0; i < 3; i++)
    u[i] -= along * normal[i];
  float sp = sqrtf(dot3(u, u));
  float ab[2];
  surface_rolling(surface, sp, ab);
  if (sp > 1)
    for (float &x : u)
      x /= sp;
  float s = -(ab[0] + (ab[1] - ab[0]) * compression);
  dBodyAddForce(body, s * u[0], s * u[1], s * u[2]);
}

// Height-field geometry -------------------------------------------------------

static const float up3[3] = {0, 1, 0};
static const float tiny = 1.0f / (1 << 20); // 2^-20
// ft: what the skips leave to the rounding of the tests they spare: a shape,
// triangle or edge that comes within this of mattering is tested as usual.
static const float clear_margin = 1.0f / 64;

static void triangle_normal(const float v[3][3], float n[3]) {
  float a[3], b[3];
  sub3(a, v[1], v[0]);
  sub3(b, v[2], v[0]);
  cross3(n, a, b);
}

// x lies over the triangle with the edge normals m (inside or on every edge).
static int over_triangle(const float v[3][3], const float m[3][3], const float x[3]) {
  for (int i = 0; i < 3; i++) {
    float d[3];
    sub3(d, x, v[i]);
    if (dot3(d, m[i]) > 0)
      return 0;
  }
  return 1;
}

static void edge_normals(const float v[3][3], const float n[3], float m[3][3]) {
  for (int i = 0; i < 3; i++) {
    float e[3];
    sub3(e, v[(i + 1) % 3], v[i]);
    cross3(m[i], e, n);
  }
}

void ring_closest_point(float out[3], const float c[3], const float a[3], float R, const float p[3]) {
  float aa = dot3(a, a);
  float inv = aa > 0 ? 1 / aa : 0;
  float d[3];
  sub3(d, p, c);
  madd3(d, d, a, -dot3(d, a) * inv);
  // A point on the axis is equally near the whole ring: take a direction of
  // its own across the axis.
  for (int k = 1; k < 8 && !(dot3(d, d) >= 1e-6f * R); k++) {
    float trial[3] = {k & 1 ? R : 0, k & 2 ? R : 0, k & 4 ? R : 0};
    madd3(d, trial, a, -dot3(trial, a) * inv);
  }
  float l = sqrtf(dot3(d, d));
  if (!(l > 0)) {
    copy3(out, c);
    return;
  }
  madd3(out, c, d, R / l);
}

int line_plane_intersect(float out[3], const float lp[3], const float ld[3], const float pp[3],
                         const float pn[3]) {
  float den = dot3(ld, pn);
  if (den == 0) {
    copy3(out, lp);
    return 0;
  }
  float d[3];
  sub3(d, pp, lp);
  madd3(out, lp, ld, dot3(d, pn) / den);
  return 1;
}

float point_plane_distance(const float q[3], const float pp[3], const float pn[3]) {
  float d[3];
  sub3(d, q, pp);
  float l = sqrtf(dot3(pn, pn));
  return l > 0 ? fabsf(dot3(d, pn)) / l : 0;
}

// Newton's method on the quartic c[0] + c[1] t + ... + c[4] t^4: at most four
// accepted steps, none that makes |f| larger.
static float quartic_newton(const double c[5], float t) {
  auto f = [&](double x) { return (((c[4] * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0]; };
  auto df = [&](double x) { return ((4 * c[4] * x + 3 * c[3]) * x + 2 * c[2]) * x + c[1]; };
  double x = t, fx = f(x);
  for (int step = 0; step < 4; step++) {
    double d = df(x);
    if (!(fabs(d) >= 1.0 / (1 << 30)))
      break;
    double nx = x - fx / d, nf = f(nx);
    if (!(fabs(nf) <= fabs(fx)))
      break;
    x = nx;
    fx = nf;
  }
  return (float)x;
}

// No point of the segment p0 p1 is nearer the ring (centre c, axle a, radius
// R) than this: the ring lies in the wheel's plane and on the sphere of
// radius R about c, and the segment keeps its distance from both.
static float segment_ring_gap_floor(const float c[3], const float a[3], float R, const float p0[3],
                                    const float p1[3]) {
  float d0[3], d1[3], e[3];
  sub3(d0, p0, c);
  sub3(d1, p1, c);
  sub3(e, p1, p0);
  float la = sqrtf(dot3(a, a)), s0 = dot3(d0, a), s1 = dot3(d1, a);
  float plane = 0;
  if (la > 0 && (s0 > 0) == (s1 > 0))
    plane = std::min(fabsf(s0), fabsf(s1)) / la;
  float ee = dot3(e, e), t = ee > 0 ? clampf(-dot3(d0, e) / ee, 0, 1) : 0, q[3];
  madd3(q, d0, e, t);
  float near = sqrtf(dot3(q, q)), far = sqrtf(std::max(dot3(d0, d0), dot3(d1, d1)));
  float sphere = near > R ? near - R : far < R ? R - far : 0;
  return std::max(plane, sphere);
}

float torus_triangle_edges(const float c[3], const float a[3], float R, float r, const float v[3][3],
                           const float n[3], float point[3], float normal[3]) {
  (void)r;
  float aa = dot3(a, a);
  float ia = aa > 0 ? 1 / aa : 0;
  // The vertices' gaps to the wheel's disc come first, so that an edge that
  // keeps farther from the ring than a vertex or an edge before it, and so
  // cannot be nearest, is not searched.
  float vertex_gap[3], nearest_vertex = INFINITY;
  for (int i = 0; i < 3; i++) {
    float d[3];
    sub3(d, v[i], c);
    madd3(d, d, a, -dot3(d, a) * ia);
    float dd = dot3(d, d);
    if (dd > R * R) {
      float s = R / sqrtf(dd);
      for (float &x : d)
        x *= s;
    }
    float disc[3], gap[3];
    madd3(disc, c, d, 1);
    sub3(gap, disc, v[i]);
    vertex_gap[i] = sqrtf(dot3(gap, gap));
    nearest_vertex = std::min(nearest_vertex, vertex_gap[i]);
  }
  float best = INFINITY;
  int winner = -1;
  float best_point[3] = {v[0][0], v[0][1], v[0][2]}, best_ring[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) {
    const float *p0 = v[i];
    float e[3], D[3];
    sub3(e, v[(i + 1) % 3], p0);
    sub3(D, p0, c); // q(t) = D + t e
    float ee = dot3(e, e);
    if (!(ee > 0))
      continue;
    float gap_floor = segment_ring_gap_floor(c, a, R, p0, v[(i + 1) % 3]);
    if (gap_floor > std::min(best, nearest_vertex) + clear_margin)
      continue;
    // s = |q|^2, h = (q.a)^2/|a|^2, g = s - h; stationary points of the
    // distance to the ring: s'^2 g = R^2 g'^2.
    double eD = dot3(e, D), DD = dot3(D, D), ea = dot3(e, a), Da = dot3(D, a);
    double g0 = DD - ia * Da * Da, g1 = 2 * (eD - ia * Da * ea), g2 = ee - ia * ea * ea;
    double p0c = 4 * eD * eD, p1c = 8 * eD * ee, p2c = 4 * (double)ee * ee, R2 = (double)R * R;
    double q[5] = {p0c * g0 - R2 * g1 * g1, p1c * g0 + p0c * g1 - 4 * R2 * g1 * g2,
                   p2c * g0 + p1c * g1 + p0c * g2 - 4 * R2 * g2 * g2, p2c * g1 + p1c * g2, p2c * g2};
    float mid = (float)(-eD / ee);
    float u[3], w[3], delta = 0.001f * R;
    cross3(u, e, a);
    cross3(w, a, u);
    float ww = dot3(w, w);
    if (ww >= 1e-6f * R) {
      float sw = R / sqrtf(ww);
      for (float &x : w)
        x *= sw;
      delta = fabsf(dot3(w, e)) / ee;
    }
    float starts[2] = {mid - delta, mid + delta};
    float edge_best = INFINITY, edge_point[3] = {0, 0, 0}, edge_ring[3] = {0, 0, 0};
    for (float t0 : starts) {
      float t = clampf(quartic_newton(q, t0), 0, 1);
      if (!std::isfinite(t))
        t = 0;
      float ep[3], rp[3], d[3];
      madd3(ep, p0, e, t);
      ring_closest_point(rp, c, a, R, ep);
      sub3(d, rp, ep);
      float dist = sqrtf(dot3(d, d));
      if (dist < edge_best) {
        edge_best = dist;
        copy3(edge_point, ep);
        copy3(edge_ring, rp);
      }
    }
    if (edge_best < best) {
      best = edge_best;
      winner = i;
      copy3(best_point, edge_point);
      copy3(best_ring, edge_ring);
    }
  }
  for (int i = 0; i < 3; i++)
    if (vertex_gap[i] < best) {
      best = vertex_gap[i];
      winner = 3 + i;
    }
  float nn[3];
  copy3(nn, n);
  normalise3(nn, up3);
  if (winner < 0) {
    copy3(point, v[0]);
    copy3(normal, nn);
    return INFINITY;
  }
  if (winner >= 3) {
    const float *vx = v[winner - 3];
    float d[3];
    sub3(d, vx, c);
    copy3(point, vx);
    float s = dot3(d, a) > 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 3; k++)
      normal[k] = a[k] * s;
    normalise3(normal, nn);
    return best;
  }
  if (best > tiny) {
    copy3(point, best_point);
    sub3(normal, best_ring, best_point);
    normalise3(normal, nn);
    return best;
  }
  // The edge touches the ring: push across the edge, along the ring's tangent plane.
  float e[3], rc[3], t[3];
  sub3(e, v[(winner + 1) % 3], v[winner]);
  sub3(rc, best_ring, c);
  cross3(t, rc, a);
  if (dot3(t, n) < 0)
    for (float &x : t)
      x = -x;
  cross3(normal, e, t);
  if (dot3(normal, normal) < tiny)
    copy3(normal, n);
  normalise3(normal, nn);
  float rp[3];
  ring_closest_point(rp, c, a, R, best_point);
  madd3(point, rp, normal, -r);
  return best;
}

// The shared body of the torus kernels; edges 0 stops where the boundary
// stage would run.
static float torus_triangle(float point[3], float normal[3], const float c[3], const float a[3],
                            float R, float r, const float v[3][3], int edges) {
  float N[3], n[3], m[3][3];
  triangle_normal(v, N);
  copy3(n, N);
  normalise3(n, up3);
  edge_normals(v, N, m);
  float w[3];
  wheel_lowest_direction(a, n, w);
  float P[3], Q[3], d[3];
  madd3(P, c, w, R);
  madd3(Q, c, w, -R);
  sub3(d, P, v[0]);
  if (dot3(d, N) > 0) {
    if (over_triangle(v, m, P)) {
      float X[3], rp[3], g[3];
      madd3(X, P, n, -dot3(d, n));
      ring_closest_point(rp, c, a, R, X);
      copy3(normal, n);
      madd3(point, rp, n, -r);
      sub3(g, X, P);
      return r - sqrtf(dot3(g, g));
    }
  } else {
    sub3(d, Q, v[0]);
    if (dot3(d, N) > 0) {
      float X[3];
      line_plane_intersect(X, c, w, v[0], N);
      if (over_triangle(v, m, X)) {
        copy3(normal, n);
        madd3(point, P, n, -r);
        return point_plane_distance(P, v[0], N) + r;
      }
      int side[3];
      for (int j = 0; j < 3; j++) {
        sub3(d, v[j], c);
        side[j] = dot3(d, a) <= 0;
      }
      for (int i = 0; i < 3; i++) {
        int i1 = (i + 1) % 3;
        sub3(d, X, v[i]);
        if (!(dot3(d, m[i]) > 0) || side[i] == side[i1])
          continue;
        float e[3], Y[3], yc[3];
        sub3(e, v[i1], v[i]);
        if (!line_plane_intersect(Y, v[i], e, c, a))
          continue;
        sub3(yc, Y, c);
        if (!(dot3(yc, yc) < R * R))
          continue;
        float t[3], rp[3];
        cross3(t, yc, a);
        if (dot3(t, N) < 0)
          for (float &x : t)
            x = -x;
        cross3(normal, e, t);
        normalise3(normal, n);
        ring_closest_point(rp, c, a, R, Y);
        madd3(point, rp, normal, -r);
        return r - tiny;
      }
    } else {
      // The whole ring under the plane: sunk, if the centre is over the
      // triangle seen from above.
      float vm[3][3];
      edge_normals(v, up3, vm);
      if (over_triangle(v, vm, c)) {
        copy3(normal, up3);
        copy3(point, P);
        return 2 * R;
      }
    }
  }
  if (!edges)
    return 0;
  return r - torus_triangle_edges(c, a, R, r, v, N, point, normal);
}

float torus_triangle_depth(float point[3], float normal[3], const float c[3], const float a[3],
                           float R, float r, const float v[3][3]) {
  return torus_triangle(point, normal, c, a, R, r, v, 1);
}

float torus_triangle_depth_face(float point[3], float normal[3], const float c[3],
                                const float a[3], float R, float r, const float v[3][3]) {
  return torus_triangle(point, normal, c, a, R, r, v, 0);
}

float sphere_triangle_depth(float point[3], float normal[3], const float c[3], float r,
                            const float v[3][3]) {
  float N[3], n[3], m[3][3];
  triangle_normal(v, N);
  copy3(n, N);
  normalise3(n, up3);
  edge_normals(v, N, m);
  int outside[3], any = 0;
  for (int i = 0; i < 3; i++) {
    float d[3];
    sub3(d, c, v[i]);
    outside[i] = dot3(d, m[i]) > 0;
    any |= outside[i];
  }
  if (any) {
    // Nearest boundary point: an edge the centre lies beyond and projects
    // onto, else the nearest vertex.
    float nearest[3];
    int found = 0;
    for (int i = 0; i < 3 && !found; i++) {
      if (!outside[i])
        continue;
      float e[3], d[3];
      sub3(e, v[(i + 1) % 3], v[i]);
      sub3(d, c, v[i]);
      float ee = dot3(e, e);
      float t = ee > 0 ? dot3(d, e) / ee : -1;
      if (t >= 0 && t <= 1) {
        madd3(nearest, v[i], e, t);
        found = 1;
      }
    }
    if (!found) {
      float best = INFINITY;
      for (int i = 0; i < 3; i++) {
        float d[3];
        sub3(d, c, v[i]);
        float dd = dot3(d, d);
        if (dd < best) {
          best = dd;
          copy3(nearest, v[i]);
        }
      }
    }
    float d[3];
    sub3(d, c, nearest);
    float dist = sqrtf(dot3(d, d));
    copy3(normal, d);
    normalise3(normal, n);
    madd3(point, c, normal, -r);
    return r - dist;
  }
  float d[3];
  sub3(d, c, v[0]);
  float depth = r - dot3(d, n);
  copy3(normal, n);
  madd3(point, c, n, -r);
  if (depth <= 2 * r)
    return depth;
  float vm[3][3];
  edge_normals(v, up3, vm);
  return over_triangle(v, vm, c) ? depth : 0;
}

// Terrain searches ------------------------------------------------------------

// Beyond this the cell indices would not fit; nothing is found there.
static const float far_limit = 1e7f;

struct cell_range {
  int x0, x1, z0, z1; // inclusive
};

// At most this many cells a side are searched: a wheel or sphere spans a few
// cells; more means a degenerate grid (a tiny spacing) or shape.
static const double max_cells_side = 256;

static int cells_under(const terrain *t, const float c[3], float radius, cell_range *out) {
  double s = t->spacing;
  if (!t->heights || !(s > 0) || !std::isfinite(c[0]) || !std::isfinite(c[1]) ||
      !std::isfinite(c[2]) || !(radius > 0) || !(fabsf(c[0]) < far_limit) ||
      !(fabsf(c[2]) < far_limit) || !(radius < far_limit))
    return 0;
  // Worked out in double and bounded before anything becomes an int.
  double x0 = floor((c[0] - radius) / s), x1 = ceil((c[0] + radius) / s) - 1;
  double z0 = floor((c[2] - radius) / s), z1 = ceil((c[2] + radius) / s) - 1;
  if (!(x1 - x0 < max_cells_side) || !(z1 - z0 < max_cells_side) || !(fabs(x0) < 1e9) ||
      !(fabs(z0) < 1e9))
    return 0;
  out->x0 = (int)x0;
  out->x1 = (int)x1;
  out->z0 = (int)z0;
  out->z1 = (int)z1;
  return out->x1 >= out->x0 && out->z1 >= out->z0;
}

// A sphere wholly above every vertex of the cells under it is above every
// triangle there: none of them can report a depth.
static bool clear_above(const terrain *t, const cell_range &cr, const float c[3], float radius) {
  return c[1] - radius - clear_margin > terrain_cells_top(t, cr.x0, cr.z0, cr.x1, cr.z1);
}

float terrain_clearance_under(const float c[3], float radius) {
  const terrain *t = terrain_instance();
  cell_range cr;
  // Widened so that the square under every sphere within the radius lies
  // inside, whatever the rounding of where the spheres were put.
  if (!cells_under(t, c, radius + clear_margin, &cr))
    return INFINITY;
  return terrain_cells_top(t, cr.x0, cr.z0, cr.x1, cr.z1) + clear_margin;
}

// A cell whose square lies farther across the ground from the centre than the
// radius holds no triangle within reach (the corners of the bounding square).
static bool cell_beyond(const terrain *t, int x, int z, const float c[3], float radius) {
  float s = t->spacing;
  // The centre is finite here: plain comparisons give what fmaxf would.
  float x0 = (float)x * s - c[0], x1 = c[0] - (float)(x + 1) * s;
  float z0 = (float)z * s - c[2], z1 = c[2] - (float)(z + 1) * s;
  float dx = x0 > x1 ? x0 : x1, dz = z0 > z1 ? z0 : z1;
  dx = dx > 0 ? dx : 0;
  dz = dz > 0 ? dz : 0;
  float reach = radius + clear_margin;
  return dx * dx + dz * dz > reach * reach;
}

// The centre lies above the triangle's plane. Only then can a triangle be
// skipped: a wheel or sphere sunk below a plane is found by the test of the
// centre seen from above, however far the triangle.
static bool centre_above(const float c[3], const float v[3][3]) {
  float N[3], d[3];
  triangle_normal(v, N);
  sub3(d, c, v[0]);
  return dot3(d, N) > 0;
}

// The triangle's bounding box lies wholly outside the sphere of that reach
// about the centre, and so does the triangle.
static bool beyond_reach(const float c[3], float reach, const float v[3][3]) {
  float sq = 0;
  for (int k = 0; k < 3; k++) {
    float lo = v[0][k], hi = v[0][k];
    for (int i = 1; i < 3; i++) {
      lo = v[i][k] < lo ? v[i][k] : lo;
      hi = v[i][k] > hi ? v[i][k] : hi;
    }
    float out = c[k] < lo ? lo - c[k] : c[k] > hi ? c[k] - hi : 0;
    sq += out * out;
  }
  float r = reach + clear_margin;
  return sq > r * r;
}

// The triangle itself lies wholly outside the sphere of that reach about the
// centre: the nearest point is the centre's foot on the plane when that lies
// over the triangle, else the nearest point of an edge.
static bool beyond_triangle(const float c[3], float reach, const float v[3][3]) {
  float N[3], m[3][3], d[3];
  triangle_normal(v, N);
  edge_normals(v, N, m);
  float r = reach + clear_margin, nn = dot3(N, N);
  if (over_triangle(v, m, c)) {
    sub3(d, c, v[0]);
    float h = dot3(d, N);
    return h * h > r * r * nn;
  }
  for (int i = 0; i < 3; i++) {
    float e[3], q[3];
    sub3(e, v[(i + 1) % 3], v[i]);
    sub3(d, c, v[i]);
    float ee = dot3(e, e), t = ee > 0 ? dot3(d, e) / ee : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    madd3(q, d, e, -t);
    if (!(dot3(q, q) > r * r))
      return false;
  }
  return true;
}

// The tyre lies within its tube radius of the wheel's plane: the triangle is
// wholly beyond that on one side.
static bool beside_tyre(const float c[3], const float a[3], float tyre_radius, const float v[3][3]) {
  float slab = (tyre_radius + clear_margin) * sqrtf(dot3(a, a));
  int above = 0, below = 0;
  for (int i = 0; i < 3; i++) {
    float d[3];
    sub3(d, v[i], c);
    float side = dot3(d, a);
    above += side > slab;
    below += side < -slab;
  }
  return above == 3 || below == 3;
}

// No point of the tyre reaches a triangle beyond the wheel's sphere or
// wholly to one side of the tyre, under a centre above its plane: its depth
// could not be positive. Each ft the sphere or the tyre's tube is shortened
// by lowers the most the depth can be by as much, so with the deepest
// contact so far taken off them what misses could not beat it.
static bool wheel_misses(const wheel_contact *wc, const float c[3], const float a[3],
                         const float v[3][3], float deepest) {
  float reach = std::max(0.0f, wc->ring_radius + wc->tyre_radius - deepest);
  float tube = std::max(0.0f, wc->tyre_radius - deepest);
  return (beyond_reach(c, reach, v) || beside_tyre(c, a, tube, v) || beyond_triangle(c, reach, v)) &&
         centre_above(c, v);
}

// A contact normal never points down.
static void repair_normal(float n[3]) {
  if (n[1] < 0) {
    if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024)
      n[1] = 0;
    else
      copy3(n, up3);
  }
  normalise3(n, up3);
}

static void wheel_pose(const wheel_contact *wc, float c[3], float a[3]) {
  const dReal *p = dBodyGetPosition(wc->body);
  dVector3 w;
  dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], w);
  for (int k = 0; k < 3; k++) {
    c[k] = (float)p[k];
    a[k] = (float)w[k];
  }
}

// The deepest contact among the triangles under the bounding square of a
// shape at c: rows, then columns, then the cell's first and second triangle;
// only a strictly greater depth replaces the best, which starts at 0. The
// triangle test is told the best so far: it may give 0 for a triangle that
// cannot be deeper.
template <class TriangleDepth>
static int deepest_under(const float c[3], float radius, TriangleDepth triangle_depth,
                         float point[3], float normal[3], float *depth) {
  const terrain *t = terrain_instance();
  cell_range cr;
  if (!cells_under(t, c, radius, &cr) || clear_above(t, cr, c, radius))
    return 0;
  float best = 0;
  for (int z = cr.z0; z <= cr.z1; z++)
    for (int x = cr.x0; x <= cr.x1; x++) {
      if (cell_beyond(t, x, z, c, radius))
        continue;
      float tri[2][3][3];
      terrain_cell_triangles(t, x, z, tri);
      for (auto &v : tri) {
        float p[3], n[3];
        float d = triangle_depth(p, n, v, best);
        if (d > best && std::isfinite(d)) {
          best = d;
          copy3(point, p);
          copy3(normal, n);
        }
      }
    }
  if (!(best > 0))
    return 0;
  repair_normal(normal);
  *depth = best;
  return 1;
}

int wheel_terrain_deepest(const wheel_contact *wc, float point[3], float normal[3],
                          float *depth) {
  float c[3], a[3];
  wheel_pose(wc, c, a);
  auto torus = [&](float p[3], float n[3], const float v[3][3], float deepest) {
    if (wheel_misses(wc, c, a, v, deepest))
      return 0.0f;
    return torus_triangle_depth(p, n, c, a, wc->ring_radius, wc->tyre_radius, v);
  };
  return deepest_under(c, wc->ring_radius + wc->tyre_radius, torus, point, normal, depth);
}

static int probe_offset(int n, int k) {
  return k & 1 ? ((n - 1) >> 1) + 1 + (k >> 1) : ((n - 1) >> 1) - (k >> 1);
}

int wheel_terrain_probe(const wheel_contact *wc, float point[3], float normal[3], float *depth) {
  const terrain *t = terrain_instance();
  float c[3], a[3];
  wheel_pose(wc, c, a);
  cell_range cr;
  if (!cells_under(t, c, wc->ring_radius + wc->tyre_radius, &cr) ||
      clear_above(t, cr, c, wc->ring_radius + wc->tyre_radius))
    return 0;
  int rows = cr.z1 - cr.z0 + 1, cols = cr.x1 - cr.x0 + 1;
  float reach = wc->ring_radius + wc->tyre_radius;
  for (int kr = 0; kr < rows; kr++)
    for (int kc = 0; kc < cols; kc++) {
      int x = cr.x0 + probe_offset(cols, kc), z = cr.z0 + probe_offset(rows, kr);
      if (cell_beyond(t, x, z, c, reach))
        continue;
      float tri[2][3][3];
      terrain_cell_triangles(t, x, z, tri);
      for (auto &v : tri) {
        if (wheel_misses(wc, c, a, v, 0))
          continue;
        float d = torus_triangle_depth_face(point, normal, c, a, wc->ring_radius, wc->tyre_radius, v);
        if (d > 0 && std::isfinite(d)) {
          repair_normal(normal);
          *depth = d;
          return 1;
        }
      }
    }
  return 0;
}

int sphere_terrain_deepest(const float centre[3], float radius, float point[3], float normal[3],
                           float *depth) {
  auto sphere = [&](float p[3], float n[3], const float v[3][3], float deepest) {
    // As for the wheel: the radius less the best so far reaches every
    // triangle that could be deeper.
    float reach = std::max(0.0f, radius - deepest);
    if ((beyond_reach(centre, reach, v) || beyond_triangle(centre, reach, v)) && centre_above(centre, v))
      return 0.0f;
    return sphere_triangle_depth(p, n, centre, radius, v);
  };
  return deepest_under(centre, radius, sphere, point, normal, depth);
}

int contact_wheel_terrain(wheel_contact *wc, float grip) {
  const terrain *t = terrain_instance();
  float point[3], normal[3], depth;
  if (!wheel_terrain_deepest(wc, point, normal, &depth)) {
    wc->depth = 0;
    return 0;
  }
  int tile = t->tilemap ? terrain_tile_at(t, point[0], point[2]) : 0;
  surface_tables s = {t->friction_coef[tile], t->friction_speed[tile], t->roll_coef[tile],
                      t->roll_speed[tile]};
  wheel_contact_make_joint(wc, point, normal, depth, &s, grip);
  return 1;
}
