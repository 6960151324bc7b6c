#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace lumenor::test {

// Sets or unsets an environment variable for one scope.
struct EnvScope {
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvScope() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace lumenor::test
