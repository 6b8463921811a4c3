#pragma once

// The few Xlib types the backend's headers name, declared without <X11/Xlib.h>: its macros (None,
// Success, Bool, ...) would break the platform headers included after it. Each source includes
// Xlib itself, after its own header.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long Atom;
typedef XID Cursor;
