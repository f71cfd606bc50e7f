import { currentWindowLabel, invoke } from "../ipc";
import type { LogicalSize } from "./dpi";

/** Operations on the window this page runs in. */
export function getCurrentWindow() {
  const label = currentWindowLabel() ?? "main";
  return {
    label,
    startDragging: () => invoke<void>("plugin:window|start_dragging", { label }),
    setSize: (size: LogicalSize) => invoke<void>("plugin:window|set_size", { label, width: size.width, height: size.height }),
  };
}
