/*
 * Keeps registry keys and values in memory, with switches that make opening or writing fail.
 * string values live in keys_ and binary ones in binaries_, both under a root and a lower-cased
 * subkey, so lookups ignore ASCII case. A caller gets a Key from create_key and writes through it;
 * the Key checks refused_keys_, records the write and changes the shared maps. Setting up values
 * with set and set_binary goes around the refusals and leaves no record in writes_. Everything is
 * guarded by the registry's one mutex.
 */
#include "platform/sim/sim_registry.h"

#include <algorithm>

#include "text/text.h"

namespace lumenor::sim {

// An open key holds only its address in the registry, not the values, so several Keys for one
// subkey see the same data. It refers to the registry and must not outlive it.
class SimRegistry::Key final : public RegistryKey {
 public:
  Key(SimRegistry& registry, RegistryRoot root, std::string subkey, std::uint32_t access)
      : registry_(registry), root_(root), subkey_(std::move(subkey)), access_(access) {}
  bool set_string(const std::string& name, const std::string& value) override {
    {
      std::lock_guard lock(registry_.mutex_);
      // The refusal is tested before the record is made, so writes_ holds no refused write.
      if (registry_.refused_keys_.count(path(root_, subkey_))) return false;
      registry_.writes_.push_back({root_, subkey_, access_, name, value});
    }
    // set locks the same non-recursive mutex, so the block above has to end before this call. The
    // false marks the value as not expandable.
    registry_.set(root_, subkey_, {name, value, false});
    return true;
  }
  bool delete_value(const std::string& name) override {
    std::lock_guard lock(registry_.mutex_);
    if (registry_.refused_keys_.count(path(root_, subkey_))) return false;
    // Recorded with an empty value and deleted set, whether or not the value was there; the result
    // is true in both cases.
    registry_.writes_.push_back({root_, subkey_, access_, name, "", true});
    auto& values = registry_.keys_[path(root_, subkey_)];
    std::erase_if(values, [&](const RegistryValue& v) { return text::iequals_ascii(v.name, name); });
    return true;
  }

 private:
  SimRegistry& registry_;
  RegistryRoot root_;
  std::string subkey_;
  std::uint32_t access_;
};

SimRegistry::Path SimRegistry::path(RegistryRoot root, const std::string& subkey) {
  // Only lookups use the lower-cased form. Records in writes_ and deletions_ keep the caller's
  // spelling.
  return {root, text::to_lower_ascii(subkey)};
}

std::vector<RegistryValue> SimRegistry::string_values(RegistryRoot root, const std::string& subkey) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(path(root, subkey));
  return it == keys_.end() ? std::vector<RegistryValue>{} : it->second;
}

std::unique_ptr<RegistryKey> SimRegistry::create_key(RegistryRoot root, const std::string& subkey,
                                                     std::uint32_t access) {
  std::lock_guard lock(mutex_);
  if (refused_roots_.count(root)) return nullptr;
  // The bare index makes the key exist with no values; a key that is already there keeps its own.
  keys_[path(root, subkey)];
  return std::make_unique<Key>(*this, root, subkey, access);
}

void SimRegistry::set(RegistryRoot root, const std::string& subkey, RegistryValue value) {
  std::lock_guard lock(mutex_);
  auto& values = keys_[path(root, subkey)];
  auto same = std::find_if(values.begin(), values.end(),
                           [&](const RegistryValue& v) { return text::iequals_ascii(v.name, value.name); });
  if (same != values.end())
    *same = std::move(value);
  else
    values.push_back(std::move(value));
}

void SimRegistry::refuse_open(RegistryRoot root) {
  std::lock_guard lock(mutex_);
  refused_roots_.insert(root);
}

void SimRegistry::refuse_values(RegistryRoot root, const std::string& subkey) {
  std::lock_guard lock(mutex_);
  refused_keys_.insert(path(root, subkey));
}

std::vector<SimRegistry::Write> SimRegistry::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::optional<std::vector<std::uint8_t>> SimRegistry::binary_value(RegistryRoot root,
                                                                   const std::string& subkey,
                                                                   const std::string& name) {
  std::lock_guard lock(mutex_);
  auto key = binaries_.find(path(root, subkey));
  // A missing key and a missing name both give nullopt, while a value of zero bytes gives an empty
  // vector.
  if (key == binaries_.end()) return std::nullopt;
  auto value = key->second.find(text::to_lower_ascii(name));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

bool SimRegistry::delete_value(RegistryRoot root, const std::string& subkey, const std::string& name) {
  std::lock_guard lock(mutex_);
  bool deleted = false;
  if (auto key = keys_.find(path(root, subkey)); key != keys_.end()) {
    deleted =
        std::erase_if(key->second, [&](const RegistryValue& v) { return text::iequals_ascii(v.name, name); });
  }
  // The name may be in either map, so both are searched. The erase stands left of the || so that
  // it runs even when a string value was already deleted.
  if (auto key = binaries_.find(path(root, subkey)); key != binaries_.end())
    deleted = key->second.erase(text::to_lower_ascii(name)) > 0 || deleted;
  // Deleting Bar from Software\Foo is recorded as Software\Foo\Bar, without the root. A name that
  // was not found leaves no record.
  if (deleted) deletions_.push_back(subkey + "\\" + name);
  return deleted;
}

KeyMade SimRegistry::create_volatile_key(RegistryRoot root, const std::string& subkey) {
  std::lock_guard lock(mutex_);
  if (refused_roots_.count(root)) return KeyMade::failed;
  // try_emplace leaves an existing key and its values alone, and its second is true only when the
  // key is new.
  return keys_.try_emplace(path(root, subkey)).second ? KeyMade::created : KeyMade::existed;
}

void SimRegistry::set_binary(RegistryRoot root, const std::string& subkey, const std::string& name,
                             std::vector<std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  // Makes the key in keys_ too, since has_key looks only there.
  keys_[path(root, subkey)];
  binaries_[path(root, subkey)][text::to_lower_ascii(name)] = std::move(data);
}

bool SimRegistry::has_key(RegistryRoot root, const std::string& subkey) {
  std::lock_guard lock(mutex_);
  return keys_.count(path(root, subkey)) > 0;
}

std::vector<std::string> SimRegistry::deletions() {
  std::lock_guard lock(mutex_);
  return deletions_;
}

}  // namespace lumenor::sim
