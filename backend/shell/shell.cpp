#include "shell/shell.h"

#include "platform/system.h"

namespace lumenor {

Shell::Shell(Platform seams, Host& ui_host, persistence::DataDir dir)
    : platform(seams),
      host(ui_host),
      data_dir(std::move(dir)),
      state(persistence::load_workspaces(data_dir), persistence::load_custom_pages(data_dir)),
      instance_id(sys::random_hex(16)) {
  persistence::remove_leftover_temporaries(data_dir);
  if (platform.tray)
    tray = std::make_unique<tray::Tray>(*platform.tray, platform.windows, platform.processes, platform.clock,
                                        host);
}

}  // namespace lumenor
