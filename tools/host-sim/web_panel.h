#pragma once

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

// The panel's content as the plug-in's dialog has it: a web view showing a small local page with a
// colour input, whose click runs WebKitGTK's default colour chooser (a GtkColorChooserDialog).
// Built without WebKitGTK, the panel holds GTK's colour button instead, which opens the same
// dialog class.
namespace host_sim {

class WebPanel {
 public:
  // Fills the panel window.
  explicit WebPanel(GtkWidget* panel);
  WebPanel(const WebPanel&) = delete;
  WebPanel& operator=(const WebPanel&) = delete;

  // "web": whether the page is loaded, the input's value and where the input is on the screen.
  nlohmann::json report() const;
  // "colour_dialogs": the host's colour dialogs, with the screen points of a colour of the
  // palette and of the Select button while one is up.
  static nlohmann::json colourDialogs();

 private:
  GtkWidget* panel_;
  GtkWidget* content_;
  bool loaded_ = false;
};

}  // namespace host_sim
