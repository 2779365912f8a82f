// Loads modules into kovohost with dlopen, from the modules folder, binding every symbol at
// once so that a function the process lacks is reported at load and not in the middle of a bind.
#include <dlfcn.h>
#include <sys/stat.h>

#include <map>

#include "commands.h"

namespace {
std::map<std::string, void*> g_loaded;
}

// Loads a module once; returns its handle or null with the reason in *error.
void* load_module(const HostOptions& options, const char* file, std::string* error) {
  std::string path = options.modulesDir + "/" + file;
  auto it = g_loaded.find(path);
  if (it != g_loaded.end()) return it->second;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    *error = "module " + path + " is missing (is it built? --modules DIR names another folder)";
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown loader error");
    return nullptr;
  }
  g_loaded.emplace(path, module);
  return module;
}

// Looks up an entry point; returns it or null with the reason in *error.
void* module_entry(void* module, const char* file, const char* name, std::string* error) {
  dlerror();
  void* entry = dlsym(module, name);
  if (entry == nullptr) {
    *error = std::string(file) + " does not export " + name;
  }
  return entry;
}
