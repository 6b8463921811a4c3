/*
 * Turns the host's state, the pin and brush flags and the partner check into a level, hide and
 * front decision, following the one rule the build is compiled with. It reads nothing but its
 * inputs, so callers gather the state and apply the result.
 */
#include "window_policy.h"

#include "build_variant.h"

namespace frontkeeper {

PolicyResult windowPolicy(const PolicyInputs& in) {
  PolicyResult out;
  switch (kRule) {
    case Rule::Full: {
      const bool engaged = in.pinned || in.brush || in.interactionFront;
      out.elevated = engaged && !in.hidden && (in.active || in.interactionFront);
      // Over a partner the panel must stay on screen although the host is inactive.
      out.hides = engaged ? !in.interactionFront : in.savedHides;
      out.keepFront = out.elevated;
      break;
    }
    case Rule::BrushGated: {
      const bool engaged = in.pinned || in.brush;
      // A partner in front stands in for an active host but does not engage the policy: without a
      // pin or brush the panel stays unraised.
      out.elevated = engaged && !in.hidden && (in.active || in.interactionFront);
      out.hides = engaged ? !in.interactionFront : in.savedHides;
      out.keepFront = out.elevated;
      break;
    }
    case Rule::ScopeLess: {
      const bool engaged = in.pinned || in.brush;
      // A hidden host keeps the raised level here; hiding stops just the bringing forward.
      out.elevated = engaged && in.active;
      out.hides = engaged ? true : in.savedHides;
      out.keepFront = engaged && in.active && !in.hidden;
      break;
    }
    case Rule::PinFloating: {
      const bool engaged = in.pinned || in.brush;
      // Pinned with the host inactive gives elevated true and keepFront false: the panel floats
      // but is not pulled forward.
      out.elevated = in.pinned || (in.brush && in.active);
      out.hides = in.pinned ? false : in.savedHides;
      out.keepFront = engaged && in.active && !in.hidden;
      break;
    }
    case Rule::Direct:
      out.elevated = in.pinned;
      out.hides = in.pinned ? false : in.savedHides;
      out.keepFront = false;
      break;
  }
  return out;
}

}  // namespace frontkeeper
