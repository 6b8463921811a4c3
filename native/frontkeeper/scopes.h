#pragma once

// The renderer and picker scopes: which partner processes may hold the panel in front.
namespace frontkeeper {

// The export bodies; 1 done, 0 refused.
int setRendererScope(int pid, const char* path);
int setPickerScope(int pid, const char* path);

// Whether the scoped renderer, or the scoped picker, is the frontmost application, each checked
// against the executable path given with its scope.
bool rendererFront();
bool pickerFront();
bool interactionFront();

}  // namespace frontkeeper
