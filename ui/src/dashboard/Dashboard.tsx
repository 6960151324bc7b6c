import { useRef, useState } from "preact/hooks";
import { errorText, host } from "../host";
import { CodeEditor } from "./CodeEditor";
import { FileViewer } from "./FileViewer";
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
  title: string;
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

export function Dashboard() {
  // Each open mounts a fresh editor; the text being edited lives in a ref, so typing does
  // not render the page again.
  const [opened, setOpened] = useState({ path: "", content: "", serial: 0 });
  const content = useRef("");
  const open = async (path: string) => {
    let text: string;
    try {
      text = await host().invoke("read_file", { path });
    } catch (error) {
      alert("打开失败: " + errorText(error));
      return;
    }
    content.current = text;
    setOpened((o) => ({ path, content: text, serial: o.serial + 1 }));
  };
  const save = () =>
    host()
      .invoke("write_file", { path: opened.path, content: content.current })
      .catch((error) => alert("保存失败: " + errorText(error)));
  return (
    <>
      <div class="dash-grid">
        <Panel area="t1" title="TERM-01">
          <TerminalView cmd={TERMINAL_CMD} />
        </Panel>
        <Panel
          area="edit"
          title={`EDITOR · ${opened.path || "untitled"}`}
          extra={
            <button
              class="btn save-btn"
              disabled={opened.path === ""}
              onClick={save}
            >
              SAVE
            </button>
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
              onChange={(text) => (content.current = text)}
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
