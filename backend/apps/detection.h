#pragma once
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::apps {

// Which hosted programs can be used: {vscode, wechat, qq, wecom}.
Result detect_apps(Shell& shell);

}  // namespace lumenor::apps
