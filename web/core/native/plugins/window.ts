// The window this page runs in. Every request acts on it; which requests a
// window may make is the shell's per-window table.
import { currentWindowLabel, invoke } from "../ipc";
import { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize } from "./dpi";

export interface Monitor {
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

interface Rect {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}

async function command(name: string, args: Record<string, unknown> = {}): Promise<void> {
  await invoke(`plugin:window|${name}`, args);
}

export class CurrentWindow {
  readonly label: string;
  constructor(label: string) {
    this.label = label;
  }

  startDragging = () => command("start_dragging");
  show = () => command("show");
  hide = () => command("hide");
  close = () => command("close");
  setFocus = () => command("set_focus");
  unminimize = () => command("unminimize");

  async setSize(size: LogicalSize | PhysicalSize): Promise<void> {
    const logical = size instanceof PhysicalSize ? size.toLogical(await this.scaleFactor()) : size;
    await command("set_size", { width: logical.width, height: logical.height });
  }

  async setPosition(position: LogicalPosition | PhysicalPosition): Promise<void> {
    const logical = position instanceof PhysicalPosition ? position.toLogical(await this.scaleFactor()) : position;
    await command("set_position", { x: logical.x, y: logical.y });
  }

  isVisible = () => invoke<boolean>("plugin:window|is_visible");
  isMinimized = () => invoke<boolean>("plugin:window|is_minimized");
  isMaximized = () => invoke<boolean>("plugin:window|is_maximized");
  isFocused = () => invoke<boolean>("plugin:window|is_focused");
  scaleFactor = () => invoke<number>("plugin:window|scale_factor");

  async innerSize(): Promise<PhysicalSize> {
    const r = await invoke<Rect>("plugin:window|inner_size");
    return new PhysicalSize(r.width ?? 0, r.height ?? 0);
  }
  async outerSize(): Promise<PhysicalSize> {
    const r = await invoke<Rect>("plugin:window|outer_size");
    return new PhysicalSize(r.width ?? 0, r.height ?? 0);
  }
  async innerPosition(): Promise<PhysicalPosition> {
    const r = await invoke<Rect>("plugin:window|inner_position");
    return new PhysicalPosition(r.x ?? 0, r.y ?? 0);
  }
  async outerPosition(): Promise<PhysicalPosition> {
    const r = await invoke<Rect>("plugin:window|outer_position");
    return new PhysicalPosition(r.x ?? 0, r.y ?? 0);
  }
  async currentMonitor(): Promise<Monitor | null> {
    const m = await invoke<{ position: Rect; size: Rect; scaleFactor: number } | null>("plugin:window|current_monitor");
    if (!m) return null;
    return {
      position: new PhysicalPosition(m.position.x ?? 0, m.position.y ?? 0),
      size: new PhysicalSize(m.size.width ?? 0, m.size.height ?? 0),
      scaleFactor: m.scaleFactor,
    };
  }
}

export function getCurrentWindow(): CurrentWindow {
  return new CurrentWindow(currentWindowLabel() ?? "");
}

export { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize };
