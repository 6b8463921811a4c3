#include "desktop_settings.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "session_bus.h"

namespace platform::settings {

using dbus::CancelAfter;
using dbus::connectToBus;
using dbus::GRef;
using dbus::sessionBusAddress;

namespace {

// The accessibility page of each desktop's settings. Linux has no single deep link for it: each
// desktop names its own program and page.
struct SettingsEntry {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it
  const char* program;
  const char* page;  // nothing when the program is the page
};

constexpr std::array kSettingsTable{
    SettingsEntry{"GNOME", "gnome-control-center", "universal-access"},
    SettingsEntry{"KDE", "systemsettings", "kcm_access"},
    SettingsEntry{"KDE", "systemsettings5", "kcm_access"},
    SettingsEntry{"XFCE", "xfce4-accessibility-settings", nullptr},
    SettingsEntry{"MATE", "mate-at-properties", nullptr},
    SettingsEntry{"X-Cinnamon", "cinnamon-settings", "accessibility"},
};

// A file manager that does not answer within this long is taken as absent.
constexpr int kShowItemsMillis = 3000;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Starts the program without waiting for it. GLib puts an intermediate process between us and
// the program and reaps it, so no child of ours is left behind; a program that cannot be run is
// reported here.
bool startDetached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  gboolean started = g_spawn_async(nullptr, args.data(), nullptr,
                                   static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL),
                                   nullptr, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return started;
}

class DesktopSettings final : public desktop::SystemSettings {
 public:
  explicit DesktopSettings(DesktopSettingsEnvironment environment) : environment_(std::move(environment)) {}

  bool openAccessibilitySettings() override {
    std::vector<std::string> desktops = split(environment_.currentDesktop, ':');
    std::vector<const SettingsEntry*> order;
    for (const std::string& name : desktops) {
      for (const SettingsEntry& entry : kSettingsTable) {
        if (name == entry.desktop) order.push_back(&entry);
      }
    }
    for (const SettingsEntry& entry : kSettingsTable) order.push_back(&entry);
    for (const SettingsEntry* entry : order) {
      std::optional<std::string> program = find(entry->program);
      if (!program) continue;
      std::vector<std::string> argv{*program};
      if (entry->page) argv.emplace_back(entry->page);
      if (startDetached(argv)) return true;
    }
    return false;
  }

  bool revealInFileViewer(const std::string& path) override {
    if (showItems(path)) return true;
    std::optional<std::string> opener = find("xdg-open");
    if (!opener) return false;
    std::filesystem::path target(path);
    std::string folder = std::filesystem::is_directory(target) ? path : target.parent_path().string();
    if (folder.empty()) return false;
    return startDetached({*opener, folder});
  }

 private:
  std::optional<std::string> find(const std::string& program) const {
    for (const std::string& dir : split(environment_.searchPath, ':')) {
      std::string candidate = dir + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    return std::nullopt;
  }

  // The freedesktop file manager interface: shows the item selected in its folder.
  bool showItems(const std::string& path) const {
    if (!environment_.sessionAddress) return false;
    CancelAfter bound(kShowItemsMillis / 1000.0);
    GRef<GDBusConnection> bus(connectToBus(*environment_.sessionAddress, bound.cancellable()));
    if (!bus) return false;
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
      if (error) g_error_free(error);
      return false;
    }
    const char* uris[] = {uri, nullptr};
    GError* callError = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsMillis,
        bound.cancellable(), &callError);
    g_free(uri);
    if (callError) g_error_free(callError);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  DesktopSettingsEnvironment environment_;
};

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::unique_ptr<desktop::SystemSettings> makeDesktopSettings(DesktopSettingsEnvironment environment) {
  return std::make_unique<DesktopSettings>(std::move(environment));
}

std::unique_ptr<desktop::SystemSettings> makeDesktopSettings() {
  return makeDesktopSettings(
      DesktopSettingsEnvironment{sessionBusAddress(), environmentValue("PATH"), environmentValue("XDG_CURRENT_DESKTOP")});
}

}  // namespace platform::settings
