/* The Tavisk panel pinning library: binds the plug-in's panel by its title and keeps it in front.
 *
 * Every function is meant for the host application's main thread; the ones that change state
 * refuse elsewhere. Booleans are ints (results exactly 0 or 1); -1 reports an unbound panel where a
 * state is asked for. Strings are UTF-8, stay the caller's and are copied where kept.
 *
 * The full build exports all of these. The reduced builds export subsets:
 *   renderer, brush-gated renderer: all but zq_pin_picker_scope;
 *   scope-less, pin-floating: all but zq_pin_renderer_scope and zq_pin_picker_scope
 *     (the lighting build exports the same twelve as wv_pin_, see frontkeeper_lighting.h);
 *   direct: bind, release, set, status, level, capture_focus, raise, front_state, minimized;
 *   minimal: bind, release, set, status, level. */
#ifndef TAVISK_FRONTKEEPER_H
#define TAVISK_FRONTKEEPER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when exactly one window carries `title` and it is now the bound panel (titled "Tavisk"). */
int zq_pin_bind(const char* title);
/* Ends the binding and gives the panel back its level and hide-on-deactivate setting. */
void zq_pin_release(void);
int zq_pin_set(int pinned);
int zq_pin_brush_active(int active);
/* pid > 0 sets the scope when `path` is the process's exact executable path; pid <= 0 clears it. */
int zq_pin_renderer_scope(int pid, const char* path);
int zq_pin_picker_scope(int pid, const char* path);
/* Runs one maintenance pass; 1 when the bound panel is visible. */
int zq_pin_keep_front(void);
int zq_pin_status(void);
int64_t zq_pin_level(void);
/* Remembers the key window, to be given the focus back after zq_pin_raise. */
void zq_pin_capture_focus(void);
int zq_pin_raise(void);
/* 1 in front of the key window, 0 not, -1 unbound. */
int zq_pin_front_state(void);
int zq_pin_minimized(void);
/* JSON text owned by the library, valid until the next call; "{}" off the main thread. */
const char* zq_pin_diagnostics(void);

#ifdef __cplusplus
}
#endif

#endif
