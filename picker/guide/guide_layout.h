#pragma once

#include <array>

#include "guide_texts.h"

namespace picker::guide {

// The content area is 640 × 480 points, origin at the bottom left; title bar and close button
// only, not resizable, normal level.
inline constexpr double kContentWidth = 640;
inline constexpr double kContentHeight = 480;

enum class ElementKind { Label, SelectableLabel, Button };
enum class GuideAction { None, OpenSettings, Reveal, Refresh, Finish };
// Which label the guide rewrites, if any.
enum class ElementRole { Fixed, Status, Hint, ApplicationPath };

struct GuideElement {
  ElementKind kind;
  ElementRole role;
  const char* text;  // the application path is filled in at run time
  double x, y, width, height;
  double fontSize;  // system font; 0 for buttons (their default)
  GuideAction action;
};

// Every label wraps; every button has the rounded bezel style and targets the guide.
inline constexpr std::array<GuideElement, 11> kGuideLayout{{
    {ElementKind::Label, ElementRole::Fixed, kHeading, 28, 419, 584, 30, 23, GuideAction::None},
    {ElementKind::Label, ElementRole::Fixed, kExplanation, 28, 347, 584, 62, 14, GuideAction::None},
    {ElementKind::Label, ElementRole::Status, kStatusChecking, 28, 307, 584, 28, 18, GuideAction::None},
    {ElementKind::Label, ElementRole::Hint, "", 28, 218, 584, 80, 13, GuideAction::None},
    {ElementKind::Label, ElementRole::Fixed, kPathCaption, 28, 190, 584, 22, 12, GuideAction::None},
    {ElementKind::SelectableLabel, ElementRole::ApplicationPath, "", 28, 115, 584, 70, 12, GuideAction::None},
    {ElementKind::Button, ElementRole::Fixed, kButtonOpenSettings, 24, 72, 182, 32, 0, GuideAction::OpenSettings},
    {ElementKind::Button, ElementRole::Fixed, kButtonReveal, 212, 72, 182, 32, 0, GuideAction::Reveal},
    {ElementKind::Button, ElementRole::Fixed, kButtonRefresh, 400, 72, 110, 32, 0, GuideAction::Refresh},
    {ElementKind::Button, ElementRole::Fixed, kButtonFinish, 458, 19, 158, 32, 0, GuideAction::Finish},
    {ElementKind::Label, ElementRole::Fixed, kFooter, 28, 23, 420, 32, 12, GuideAction::None},
}};

}  // namespace picker::guide
