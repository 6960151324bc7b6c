import type { Text } from "@codemirror/state";
import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, FRAME_LIMIT, frameBytes, host } from "../host";
import { CodeEditor } from "./CodeEditor";
import { FileViewer } from "./FileViewer";
import { detectLineEnding, type LineEnding } from "./lineEndings";
import { StatusBar } from "./StatusBar";
import { TerminalView } from "./TerminalView";

export const TERMINAL_CMD = "powershell.exe";

function Panel({
  area,
  title,
  extra,
  children,
}: {
  area: string;
  title: preact.ComponentChildren;
  extra?: preact.ComponentChildren;
  children: preact.ComponentChildren;
}) {
  return (
    <div class={`panel area-${area}`}>
      <div class="panel-header">
        <span class="dot" />
        <span class="panel-title">{title}</span>
        {extra}
      </div>
      <div class="panel-body">{children}</div>
    </div>
  );
}

export const DISCARD_QUESTION =
  "编辑器中有未保存的修改，放弃这些修改吗？\nThe editor has unsaved changes. Discard them?";

export function Dashboard() {
  // Each open mounts a fresh editor; the text being edited lives in a ref, so typing does
  // not render the page again.
  const [opened, setOpened] = useState({
    path: "",
    content: "",
    eol: "\n" as LineEnding,
    serial: 0,
  });
  // The edited document; null while it is the text as read.
  const doc = useRef<Text | null>(null);
  const [dirty, setDirty] = useState(false);
  const asked = useRef(0);
  useEffect(() => {
    if (!dirty) return;
    const keep = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", keep);
    return () => window.removeEventListener("beforeunload", keep);
  }, [dirty]);
  const open = async (path: string) => {
    if (dirty && !confirm(DISCARD_QUESTION)) return;
    const serial = ++asked.current;
    let text: string;
    try {
      text = await host().invoke("read_file", { path });
    } catch (error) {
      if (serial === asked.current) alert("打开失败: " + errorText(error));
      return;
    }
    if (serial !== asked.current) return; // a later open was asked for: it wins
    doc.current = null;
    setDirty(false);
    setOpened((o) => ({
      path,
      content: text,
      eol: detectLineEnding(text),
      serial: o.serial + 1,
    }));
  };
  const save = () => {
    const saving = doc.current;
    const content =
      saving === null ? opened.content : saving.toJSON().join(opened.eol);
    const args = { path: opened.path, content };
    const bytes = frameBytes("write_file", args);
    if (bytes > FRAME_LIMIT) {
      const mib = (bytes / (1024 * 1024)).toFixed(1);
      alert(`保存失败: file too large to save: ${mib} MiB (limit 16 MiB)`);
      return;
    }
    host()
      .invoke("write_file", args)
      .then(
        () => doc.current === saving && setDirty(false),
        (error) => alert("保存失败: " + errorText(error)),
      );
  };
  return (
    <>
      <div class="dash-grid">
        <Panel area="t1" title="TERM-01">
          <TerminalView cmd={TERMINAL_CMD} />
        </Panel>
        <Panel
          area="edit"
          title={
            <>
              EDITOR ·{" "}
              <span class="panel-path">{opened.path || "untitled"}</span>
            </>
          }
          extra={
            <>
              {dirty && (
                <span
                  class="dirty-mark"
                  title="未保存的修改 · unsaved changes"
                  aria-label="unsaved changes"
                >
                  ●
                </span>
              )}
              <button
                class="btn save-btn"
                disabled={opened.path === ""}
                onClick={save}
              >
                SAVE
              </button>
            </>
          }
        >
          {opened.path === "" ? (
            <div class="editor-empty">
              {"// no file loaded - pick one from the file viewer"}
            </div>
          ) : (
            <CodeEditor
              key={opened.serial}
              path={opened.path}
              content={opened.content}
              onChange={(next) => {
                doc.current = next;
                if (!dirty) setDirty(true);
              }}
              onSave={save}
            />
          )}
        </Panel>
        <Panel area="t2" title="TERM-02">
          <TerminalView cmd={TERMINAL_CMD} />
        </Panel>
        <Panel area="files" title="FILES">
          <FileViewer onOpen={(path) => void open(path)} />
        </Panel>
      </div>
      <StatusBar />
    </>
  );
}
