// The terminal emulator's work in a flood of output, cut to what a frame shows. Each change
// reaches inside the emulator (its own code has no such options) and reports whether the parts
// it needs were there, so an upgrade that moves them fails a test instead of going slow.
import type { Terminal } from "@xterm/xterm";

/** The parts of the emulator's inner objects reached here. */
interface EmulatorInside {
  element?: HTMLElement;
  _core?: {
    _viewport?: {
      _sync?: (...args: unknown[]) => void;
      scrollLines?: (...args: unknown[]) => void;
      scrollToLine?: (...args: unknown[]) => void;
    };
    _renderService?: { addRefreshCallback(callback: () => void): void };
    _bufferService?: {
      buffer?: { ydisp: number; ybase: number };
      _onScroll?: { fire?: (ydisp: number) => void };
    };
    _inputHandler?: { parse?: (...args: unknown[]) => unknown };
    _selectionService?: {
      hasSelection?: boolean;
      refresh?: (...args: unknown[]) => void;
      onRequestRedraw?: (
        listener: (e: { start?: unknown; end?: unknown }) => void,
      ) => unknown;
    };
  };
}

/**
 * The emulator announces every line that scrolls, and its listeners (the rows to redraw, the
 * scroll bar, the selection) only mark work for the next frame: in a flood of output the
 * announcements took half its time. A write's first scroll is announced (it marks the scrolled
 * rows for drawing; each write starts with none marked, and the cursor moves that change the
 * region mark its rows themselves), and the rest become one announcement, with the final
 * position, when the write ends. Returns whether the emulator had the parts this needs.
 */
export function scrollEventsOncePerWrite(term: Terminal): boolean {
  const core = (term as unknown as EmulatorInside)._core;
  const buffers = core?._bufferService;
  const emitter = buffers?._onScroll;
  const input = core?._inputHandler;
  const fire = emitter?.fire?.bind(emitter);
  const parse = input?.parse?.bind(input);
  if (!buffers?.buffer || !emitter || !input || !fire || !parse) return false;
  let writing = false;
  let announced = false;
  let pending = false;
  emitter.fire = (ydisp: number) => {
    if (!writing || !announced) {
      announced = writing;
      return fire(ydisp);
    }
    pending = true;
  };
  input.parse = (...args: unknown[]) => {
    writing = true;
    announced = false;
    try {
      return parse(...args);
    } finally {
      writing = false;
      if (pending) {
        pending = false;
        fire(buffers.buffer!.ydisp);
      }
    }
  };
  return true;
}

/**
 * The emulator moves its scroll bar on every line that scrolls, a fifth of its work in a flood
 * of output, though only the last move of a frame is ever seen: a line's move waits for the
 * frame, where it is made once after the rows are drawn. Moves made at frame time (they name
 * their line) go at once. Every scroll the user makes (wheel, bar, keys, typing that jumps to
 * the end) starts from the bar, so a move still waiting is made first. Returns whether the
 * emulator had the parts this needs.
 */
export function scrollBarOncePerFrame(term: Terminal): boolean {
  const inside = term as unknown as EmulatorInside;
  const viewport = inside._core?._viewport;
  const render = inside._core?._renderService;
  const sync = viewport?._sync?.bind(viewport);
  const scrollLines = viewport?.scrollLines?.bind(viewport);
  const scrollToLine = viewport?.scrollToLine?.bind(viewport);
  const element = inside.element;
  if (
    !viewport ||
    !render ||
    !sync ||
    !scrollLines ||
    !scrollToLine ||
    !element
  )
    return false;
  let queued = false;
  let waiting = false;
  const catchUp = () => {
    if (!waiting) return;
    waiting = false;
    sync();
  };
  viewport._sync = (...args: unknown[]) => {
    if (args.length > 0) return sync(...args);
    waiting = true;
    if (queued) return;
    queued = true;
    render.addRefreshCallback(() => {
      queued = false;
      catchUp();
    });
  };
  viewport.scrollLines = (...args: unknown[]) => {
    catchUp();
    scrollLines(...args);
  };
  viewport.scrollToLine = (...args: unknown[]) => {
    catchUp();
    scrollToLine(...args);
  };
  // Before the bar's own handlers, which read where it stands.
  for (const type of ["wheel", "pointerdown"])
    element.addEventListener(type, catchUp, { capture: true, passive: true });
  return true;
}

/**
 * Every scroll asks the selection to be drawn again at the next frame, and drawing it draws
 * every row a second time. That second drawing is also what shows a view that moved while no
 * row was marked (scrolled to the very top of a full scroll-back while output goes on, or
 * scrolled back when the scroll-back is erased), so it is skipped only where it changes
 * nothing: no selection is shown or was at the last drawing (so clearing one still removes
 * it), and the view follows the output now and did at the request before. Returns whether the
 * emulator had the parts this needs.
 */
export function selectionRedrawnOnlyWhenNeeded(term: Terminal): boolean {
  const core = (term as unknown as EmulatorInside)._core;
  const selection = core?._selectionService;
  const buffers = core?._bufferService;
  const refresh = selection?.refresh?.bind(selection);
  if (
    !selection ||
    !refresh ||
    !selection.onRequestRedraw ||
    selection.hasSelection === undefined ||
    buffers?.buffer?.ybase === undefined
  )
    return false;
  let shown = false;
  let followed = true;
  selection.onRequestRedraw.call(
    selection,
    (e) => (shown = e.start !== undefined && e.end !== undefined),
  );
  selection.refresh = (...args: unknown[]) => {
    const { ydisp, ybase } = buffers.buffer!;
    const follows = ydisp === ybase;
    const unchanged = follows && followed && !shown && !selection.hasSelection;
    followed = follows;
    if (!unchanged) refresh(...args);
  };
  return true;
}

/** All of the above; whether each found its parts. */
export function paceOutput(term: Terminal): boolean {
  const found = [
    scrollEventsOncePerWrite(term),
    scrollBarOncePerFrame(term),
    selectionRedrawnOnlyWhenNeeded(term),
  ];
  return found.every(Boolean);
}
