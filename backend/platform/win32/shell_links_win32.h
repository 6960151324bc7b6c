#pragma once
#include "platform/shell_links_api.h"

namespace lumenor::win32 {

// IShellLinkW and IPersistFile for the shortcut, SHGetFileInfoW and GDI for the icon,
// ShellExecuteExW to start a file.
class Win32ShellLinks final : public ShellLinks {
 public:
  bool enter_apartment() override;
  void leave_apartment() override;
  std::vector<std::string> folder_entries(const std::string& folder) override;
  std::optional<LinkData> load(const std::string& path) override;
  std::optional<IconPixels> icon(const std::string& path) override;
  Expected<ShellStarted> open(const std::string& file, const std::string& parameters, bool elevated) override;
};

}  // namespace lumenor::win32
