/*
 * Loads shared libraries at run time and turns a line of text into a typed call of one of their C
 * exports. The export's name picks a signature from two fixed tables; the signature decides how
 * the argument text is parsed and which function pointer type the symbol is cast to, and the
 * result comes back as JSON. A name without a signature or a malformed argument is answered before
 * a symbol is looked up. Libraries are addressed by the index that load hands out, which stays the
 * same when others are unloaded.
 */
#include "library_exports.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace host_common {

namespace {

// The C signatures of the two libraries' exports, by the name after the product prefix.
enum class Signature { VoidNone, IntNone, Int64None, TextNone, IntText, IntInt, IntIntText, IntDouble };

// Nothing checks these entries against the libraries: dlsym gives a bare address, so a signature
// that differs from the export's C declaration leads to a call with undefined behaviour.
const std::map<std::string, Signature>& pinSignatures() {
  static const std::map<std::string, Signature> table = {
      {"bind", Signature::IntText},          {"release", Signature::VoidNone},
      {"set", Signature::IntInt},            {"brush_active", Signature::IntInt},
      {"renderer_scope", Signature::IntIntText}, {"picker_scope", Signature::IntIntText},
      {"keep_front", Signature::IntNone},    {"status", Signature::IntNone},
      {"level", Signature::Int64None},       {"capture_focus", Signature::VoidNone},
      {"raise", Signature::IntNone},         {"front_state", Signature::IntNone},
      {"minimized", Signature::IntNone},     {"diagnostics", Signature::TextNone},
  };
  return table;
}

const std::map<std::string, Signature>& guardSignatures() {
  static const std::map<std::string, Signature> table = {
      {"begin", Signature::IntDouble},   {"hold", Signature::IntInt},
      {"end", Signature::VoidNone},      {"visible", Signature::IntNone},
      {"blocked_count", Signature::Int64None}, {"active", Signature::IntNone},
  };
  return table;
}

// After the prefix the whole remainder must be a key of the table: "zq_pin_set" leaves "set" and
// gives IntInt, while "zq_pin_sets" gives nothing.
std::optional<Signature> signatureOf(const std::string& name) {
  for (const char* prefix : {"zq_pin_", "wv_pin_"}) {
    if (name.rfind(prefix, 0) != 0) continue;
    auto it = pinSignatures().find(name.substr(std::string(prefix).size()));
    if (it != pinSignatures().end()) return it->second;
  }
  if (name.rfind("zq_guard_", 0) == 0) {
    // 9 is the length of "zq_guard_"; the two must change together.
    auto it = guardSignatures().find(name.substr(9));
    if (it != guardSignatures().end()) return it->second;
  }
  return std::nullopt;
}

struct Arguments {
  // Only the fields that the signature needs are filled; the others keep these defaults and are
  // not passed to the export.
  long integer = 0;
  double real = 0;
  std::optional<std::string> text;  // nothing stands for a null pointer
};

bool parseInteger(const std::string& word, long& value) {
  // Without this test an empty word would pass as 0, since strtol leaves end at the terminating
  // null.
  if (word.empty()) return false;
  char* end = nullptr;
  // strtol sets errno when the value does not fit a long but leaves it alone on success, so an old
  // error has to be cleared first. A word such as "12x" fails on the character where parsing
  // stopped.
  errno = 0;
  value = std::strtol(word.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// "(null)" passes a null pointer; anything else, to the end of the line, is the text.
std::optional<std::string> textArgument(const std::string& rest) {
  if (rest == "(null)") return std::nullopt;
  return rest;
}

// Splits the first word off; the rest keeps its inner spaces.
std::string firstWord(const std::string& line, std::string& rest) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return "";
  }
  std::size_t end = line.find(' ', start);
  std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Only one separating space is dropped: "3  a b" gives "3" and leaves " a b" with its leading
  // space.
  rest = end == std::string::npos ? "" : line.substr(end + 1);
  return word;
}

// Answers nothing on success, otherwise the end of a sentence that call puts after the export's
// name, as in "zq_pin_level takes no argument".
std::optional<std::string> parseArguments(Signature signature, const std::string& line, Arguments& args) {
  std::string rest;
  switch (signature) {
    case Signature::VoidNone:
    case Signature::IntNone:
    case Signature::Int64None:
    case Signature::TextNone:
      if (line.find_first_not_of(' ') != std::string::npos) return "takes no argument";
      return std::nullopt;
    case Signature::IntText:
      // The line is taken whole, so an empty one passes an empty string, not a null pointer.
      args.text = textArgument(line);
      return std::nullopt;
    case Signature::IntInt: {
      std::string word = firstWord(line, rest);
      if (!parseInteger(word, args.integer) || !rest.empty()) return "takes one integer";
      return std::nullopt;
    }
    case Signature::IntIntText: {
      std::string word = firstWord(line, rest);
      if (!parseInteger(word, args.integer)) return "takes an integer, then a text or (null)";
      args.text = textArgument(rest);
      return std::nullopt;
    }
    case Signature::IntDouble: {
      std::string word = firstWord(line, rest);
      char* end = nullptr;
      // strtod reads "nan" and "inf" too, which the guard must survive.
      args.real = std::strtod(word.c_str(), &end);
      if (word.empty() || *end != '\0' || !rest.empty()) return "takes one number";
      return std::nullopt;
    }
  }
  return "unknown signature";
}

nlohmann::json invoke(void* symbol, Signature signature, const Arguments& args) {
  // The pointer refers into args, which call keeps alive until the export has returned, on either
  // thread.
  const char* text = args.text ? args.text->c_str() : nullptr;
  const int integer = static_cast<int>(args.integer);
  switch (signature) {
    case Signature::VoidNone:
      reinterpret_cast<void (*)()>(symbol)();
      return nullptr;
    case Signature::IntNone:
      return reinterpret_cast<int (*)()>(symbol)();
    case Signature::Int64None:
      return reinterpret_cast<std::int64_t (*)()>(symbol)();
    case Signature::TextNone: {
      const char* result = reinterpret_cast<const char* (*)()>(symbol)();
      if (result == nullptr) return nullptr;
      // The text is the library's until its next call: copied here, and shown parsed when it is JSON.
      nlohmann::json parsed = nlohmann::json::parse(result, nullptr, false);
      // With exceptions turned off, a text that is not JSON gives a discarded value and is
      // answered as a JSON string instead.
      return parsed.is_discarded() ? nlohmann::json(std::string(result)) : parsed;
    }
    case Signature::IntText:
      return reinterpret_cast<int (*)(const char*)>(symbol)(text);
    case Signature::IntInt:
      return reinterpret_cast<int (*)(int)>(symbol)(integer);
    case Signature::IntIntText:
      return reinterpret_cast<int (*)(int, const char*)>(symbol)(integer, text);
    case Signature::IntDouble:
      return reinterpret_cast<int (*)(double)>(symbol)(args.real);
  }
  return nullptr;
}

}  // namespace

std::optional<int> LoadedLibraries::load(const std::string& path, std::string& error) {
  // Clears an earlier loader message, so that the one read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call;
  // RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded after it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = dlerror();
    error = message ? message : "cannot load";
    return std::nullopt;
  }
  libraries_.push_back(Library{path, handle});
  return static_cast<int>(libraries_.size() - 1);
}

bool LoadedLibraries::unload(int index) {
  if (index < 0 || index >= static_cast<int>(libraries_.size()) || !libraries_[index]) return false;
  dlclose(libraries_[index]->handle);
  // The slot is emptied but not erased: with three libraries loaded, unloading 1 leaves 2 valid
  // and the next load gets 3. A second unload of the same index answers false.
  libraries_[index].reset();
  return true;
}

nlohmann::json LoadedLibraries::list() const {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < libraries_.size(); ++i) {
    if (libraries_[i]) list.push_back({{"index", i}, {"path", libraries_[i]->path}});
  }
  return list;
}

bool LoadedLibraries::isExportName(const std::string& name) { return signatureOf(name).has_value(); }

// Asks the libraries in the order they were loaded, and the first that has the name wins.
void* LoadedLibraries::find(const std::string& name) const {
  for (const auto& library : libraries_) {
    if (!library) continue;
    if (void* symbol = dlsym(library->handle, name.c_str())) return symbol;
  }
  return nullptr;
}

nlohmann::json LoadedLibraries::call(const std::string& name, const std::string& arguments, CallThread thread) const {
  const std::optional<Signature> signature = signatureOf(name);
  if (!signature) return {{"ok", false}, {"error", "unknown export \"" + name + "\""}};
  Arguments args;
  if (auto problem = parseArguments(*signature, arguments, args)) {
    return {{"ok", false}, {"error", name + " " + *problem}};
  }
  void* symbol = find(name);
  if (symbol == nullptr) return {{"ok", false}, {"error", "no loaded library exports \"" + name + "\""}};
  nlohmann::json result;
  if (thread == CallThread::Main) {
    result = invoke(symbol, *signature, args);
  } else {
    std::thread other([&] { result = invoke(symbol, *signature, args); });
    // The lambda holds references to locals of this function, so the thread must end before result
    // is read or the function returns. The caller is blocked for as long as the export runs.
    other.join();
  }
  return {{"ok", true}, {"call", name}, {"thread", thread == CallThread::Main ? "main" : "other"}, {"result", result}};
}

}  // namespace host_common
