import { useEffect, useState } from "preact/hooks";
import type { ResumeMode } from "../contract";
import { call, send } from "../call";
import { errorText } from "../host";

/** The choices, in the order shown. */
export const RESUME_CHOICES: [ResumeMode, string][] = [
  ["off", "不恢复 · off"],
  ["take_back", "取回仍打开的窗口 · take back the open windows"],
  ["reopen", "取回并重新打开 · take back and reopen"],
];

/** What the shell does at its next start with the windows it holds now; kept by the backend. */
export function ResumeSetting() {
  const [mode, setMode] = useState<ResumeMode | null>(null);
  useEffect(() => {
    void send("resume_mode").then((m) => m && setMode(m));
  }, []);
  const change = (e: Event) => {
    const select = e.currentTarget as HTMLSelectElement;
    const next = select.value as ResumeMode;
    call("set_resume_mode", { mode: next }).then(
      () => setMode(next),
      (error: unknown) => {
        // The choice the backend keeps is still the old one.
        select.value = mode ?? "";
        alert("保存失败: " + errorText(error));
      },
    );
  };
  return (
    <label
      class="tv-resume"
      title="下次启动时如何处理现在的窗口 · what the next start does with the windows held now"
      onClick={(e) => e.stopPropagation()}
    >
      AT START
      <select value={mode ?? ""} disabled={mode === null} onChange={change}>
        {RESUME_CHOICES.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
    </label>
  );
}
