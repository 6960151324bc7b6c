import { useEffect, useRef, useState } from "preact/hooks";
import { send } from "../call";
import type { SystemStatus } from "../contract";
import { useAnswer, usePoll } from "../hooks";

export const STATUS_POLL_MS = 1000;
export const VOLUME_DEBOUNCE_MS = 60;
export const BRIGHTNESS_DEBOUNCE_MS = 350;

/**
 * A range 0..100 that sends its value once the input has paused for `ms`. The value sent is
 * the one of the last input, even if a poll moved the slider in between.
 */
function Slider({
  label,
  value,
  ms,
  held,
  onInput,
  send,
}: {
  label: string;
  value: number;
  ms: number;
  held: { current: boolean };
  onInput: (v: number) => void;
  send: (v: number) => void;
}) {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <input
      type="range"
      class="sb-slider"
      aria-label={label}
      min={0}
      max={100}
      // A string, as the element holds it: a number never equals the element's value, so it
      // would be written again at every render.
      value={String(value)}
      onPointerDown={() => {
        held.current = true;
        const release = () => {
          held.current = false;
          window.removeEventListener("pointerup", release);
          window.removeEventListener("pointercancel", release);
        };
        window.addEventListener("pointerup", release);
        window.addEventListener("pointercancel", release);
      }}
      onInput={(e) => {
        const v = Number(e.currentTarget.value);
        onInput(v);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => send(v), ms);
      }}
    />
  );
}

export function StatusBar() {
  // A second later, only the clock's text changes; the same answer changes nothing. Texts are
  // whole strings: Preact writes a text of 0 again at every render.
  const [status, setStatus] = useAnswer<SystemStatus | null>(null);
  const [volume, setVolume] = useState(0);
  const [brightness, setBrightness] = useState(100);
  const volumeHeld = useRef(false);
  const brightnessHeld = useRef(false);
  usePoll(
    () =>
      send("system_status").then((s) => {
        if (s === undefined) return;
        setStatus(s);
        if (!volumeHeld.current) setVolume(Math.round(s.volume * 100));
        if (!brightnessHeld.current)
          setBrightness(s.brightness > 100 ? 100 : s.brightness);
      }),
    STATUS_POLL_MS,
    { now: true },
  );
  if (!status) return <div class="status-bar" />;
  const on = (flag: boolean) => (flag ? "sb-item sb-on" : "sb-item");
  return (
    <div class="status-bar">
      <span class="sb-item">
        {status.date} · <span class="sb-time">{status.time}</span>
      </span>
      <span class="sb-item sb-volume">
        VOL
        <Slider
          label="音量 · volume"
          value={volume}
          ms={VOLUME_DEBOUNCE_MS}
          held={volumeHeld}
          onInput={setVolume}
          send={(v) => void send("set_volume", { v: v / 100 })}
        />
        {status.muted ? (
          <b class="sb-mute">MUTE</b>
        ) : (
          <b class="sb-value">{`${volume}%`}</b>
        )}
      </span>
      <span class="sb-item sb-brightness">
        BRIGHT
        <Slider
          label="亮度 · brightness"
          value={brightness}
          ms={BRIGHTNESS_DEBOUNCE_MS}
          held={brightnessHeld}
          onInput={setBrightness}
          send={(v) => void send("set_brightness", { v })}
        />
        <b class="sb-value">{`${brightness}%`}</b>
      </span>
      <span class={on(status.bluetooth_on)}>
        BT {status.bluetooth_on ? "ON" : "OFF"}
      </span>
      <span class={on(status.wifi_connected)}>
        WIFI {status.wifi_connected ? status.wifi_ssid : "--"}
      </span>
      <span class="sb-hint">Ctrl+Tab 切页 · Ctrl+Shift+Tab 上下文</span>
    </div>
  );
}
