/* The lighting panel's build of the pinning library: the scope-less build under the prefix wv_pin_,
 * titling the bound panel "Vexo 工作台 · 灯光". See frontkeeper.h for what each function does. */
#ifndef TAVISK_FRONTKEEPER_LIGHTING_H
#define TAVISK_FRONTKEEPER_LIGHTING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int wv_pin_bind(const char* title);
void wv_pin_release(void);
int wv_pin_set(int pinned);
int wv_pin_brush_active(int active);
int wv_pin_keep_front(void);
int wv_pin_status(void);
int64_t wv_pin_level(void);
void wv_pin_capture_focus(void);
int wv_pin_raise(void);
int wv_pin_front_state(void);
int wv_pin_minimized(void);
const char* wv_pin_diagnostics(void);

#ifdef __cplusplus
}
#endif

#endif
